#include "support/qvTestSupport.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qvtest {

TempDir::TempDir() {
    std::filesystem::path base = std::filesystem::path(QV_BINARY_DIR) / "test-tmp";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "t-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    itsPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(itsPath, ec);
}

void writeFile(const std::string& inPath, const std::string& inContents) {
    std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + inPath);
    out << inContents;
    if (!out.flush()) throw std::runtime_error("cannot write " + inPath);
}

std::string readFile(const std::string& inPath) {
    std::ifstream in(inPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + inPath);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string runCommand(const std::string& inCommand, int* outStatus) {
    std::string result;
    FILE* p = ::popen(inCommand.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("popen failed: " + inCommand);
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) result.append(buf.data(), n);
    int status = ::pclose(p);
    if (outStatus) *outStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace qvtest
