// A list of the data folder and the entry an INDEX argument names, as the
// commands that work on one entry look it up.
#pragma once

#include <string>

#include "services/Repository.h"
#include "cli/Cli.h"

template <typename List>
struct ListEntry {
    List* list = nullptr;
    int index = -1;

    // Takes the list from the repository (list is, for example,
    // &CPelsundRepository::GetKeyPairList); false after reporting a missing
    // data folder or an INDEX the list does not have.
    bool Find(CliContext& ctx, const std::string& text, List& (CPelsundRepository::*listOf)())
    {
        CPelsundRepository* repository = ctx.Repository();
        if (!repository)
            return false;
        list = &(repository->*listOf)();
        auto found = EntryIndex(text, ctx, list->GetCount());
        index = found.value_or(-1);
        return found.has_value();
    }
};
