#pragma once
// Runs one command-console session (a shell command line) and returns its answers in order: the
// JSON after each "> " line, up to the next "> " or "script: " line (scripts are skipped).
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace ovtest {

// What the session printed (standard error left out); the session must end with status 0.
inline std::string consoleOutput(const std::string& commandLine) {
    std::string text;
    FILE* p = popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (!p) return text;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    EXPECT_EQ(pclose(p), 0);
    return text;
}

// The answers in a session's output.
inline std::vector<Json::Value> answersIn(const std::string& text) {
    std::vector<Json::Value> out;
    std::istringstream in(text);
    std::string line, current;
    bool open = false;
    auto flush = [&] {
        if (!open) return;
        Json::Value v;
        Json::Reader().parse(current, v);
        out.push_back(v);
        current.clear();
        open = false;
    };
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0) {
            flush();
            open = true;
        } else if (line.rfind("script: ", 0) == 0) {
            flush();
        } else if (open) {
            current += line + "\n";
        }
    }
    flush();
    return out;
}

inline std::vector<Json::Value> consoleAnswers(const std::string& commandLine) {
    return answersIn(consoleOutput(commandLine));
}

} // namespace ovtest
