// Rules for the files the command-line companion writes.
#pragma once

#include <string>
#include <sys/types.h>

struct CliContext;

// 0 when out may be written: it is not a folder, it does not exist unless
// force is given, and it is not the input file. Otherwise the message has been
// printed and the exit status is returned.
int CheckOutputPath(CliContext& ctx, const std::string& out, bool force, const std::string& input);
