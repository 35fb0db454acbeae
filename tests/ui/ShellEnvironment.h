// A throw-away home for one start of the program: XDG_DATA_HOME and
// XDG_RUNTIME_DIR point into a scratch folder while it lives.
#pragma once

#include <string>

class ScratchEnvironment {
public:
    ScratchEnvironment();
    ~ScratchEnvironment();
    ScratchEnvironment(const ScratchEnvironment&) = delete;
    ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

    std::string dataHome;  // XDG_DATA_HOME
    std::string runtime;   // XDG_RUNTIME_DIR (mode 0700)
    // dataHome + "/Travik/pelsund/"
    std::string DataFolder() const { return dataHome + "/Travik/pelsund/"; }

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    std::string m_root;
    Saved m_data;
    Saved m_runtime;
};
