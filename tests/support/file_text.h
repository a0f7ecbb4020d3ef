// Reading a file back whole, for tests that compare what the code under test wrote
// byte for byte.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// The bytes of `path`, or "<missing>" when it cannot be opened (so that a missing file
// never compares equal to an expected empty one).
inline std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
