#pragma once
// The work directory of a DHCP benchmark program: "<inStem>.<pid>" under $TMPDIR (or /tmp),
// made at the first call and removed at exit. It is never destroyed, so the removal can use it.
// One program, one stem: later calls return the first directory whatever they pass.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace rkbench {

inline const std::filesystem::path& benchDirectory(const char* inStem) {
    static const std::filesystem::path* const theDirectory = [inStem] {
        const char* theBase = std::getenv("TMPDIR");
        auto* thePath = new std::filesystem::path(std::filesystem::path(theBase ? theBase : "/tmp") /
                                                  (std::string(inStem) + "." + std::to_string(::getpid())));
        std::filesystem::create_directories(*thePath);
        std::atexit([] {
            std::error_code theError;
            std::filesystem::remove_all(benchDirectory(""), theError);
        });
        return thePath;
    }();
    return *theDirectory;
}

}  // namespace rkbench
