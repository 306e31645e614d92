#pragma once
// Entries for a test harness that exercise the machine text file without a compiled program.

struct MemPool;

namespace CGI {
class QyArrayPool;
}

// Writes a fixed set of types to "type_source.cgi", reads them back and writes the source lines
// followed by what was read to "type_dest.cgi"; the same for one constant of each kind with values,
// in "const_source.cgi" and "const_dest.cgi" (current directory). Returns 1; a meltdown of the writer
// or reader reaches the caller.
int cgi_test_write_read(CGI::QyArrayPool* aArrays, MemPool* aPool);
// Does nothing and returns 1.
int cgi_test_eval_expr(CGI::QyArrayPool* aArrays, MemPool* aPool, char* aText1, char* aText2);
