/*
 * Carries its message as an owned string, so handlers can read it after the thrower's buffers are
 * gone.
 */
#pragma once
// The IR library's own exception.

#include <exception>
#include <string>

namespace CG {

class KRAV_Exception : public std::exception {
  public:
    explicit KRAV_Exception(std::string aText) : fText(std::move(aText)) {}
    // The pointer is into fText and dies with this object.
    const char* what() const noexcept override { return fText.c_str(); }
    const std::string& text() const { return fText; }

    [[noreturn]] static void throwBasic(const char* aText);

  private:
    std::string fText;
};

} // namespace CG
