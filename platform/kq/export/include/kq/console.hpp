#pragma once
// The host's console: printf-style output that services use for their messages. A console is "hot" when
// it shows hyperlinks; messages about files then link to them.

#include <string>

#include <boost/function.hpp>

void oqPrintf(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));
bool oqPrintfIsHot();
void oqSetPrintfHot(bool aHot);

// Where console text goes; an empty sink restores standard output. Returns the sink it replaces.
using OqConsoleSink = boost::function<void(const std::string&)>;
OqConsoleSink oqSetConsoleSink(OqConsoleSink aSink);
