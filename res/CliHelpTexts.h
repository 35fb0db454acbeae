// What the command line's help says of each command and option.
#pragma once

#include <span>

struct CliCommandText {
    const char* command;  // "group name", or the name of a top-level command
    const char* text;
};

struct CliOptionText {
    const char* command;  // "" for every command that has the option
    const char* option;
    const char* label;
    const char* text;
};

std::span<const CliCommandText> CliCommandTexts();
std::span<const CliOptionText> CliOptionTexts();
