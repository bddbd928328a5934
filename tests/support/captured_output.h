// The lines a function printed to a FILE*: a temporary stream read back.
// Test code only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zolt::test {

class CapturedOutput {
public:
    // tmpfile can fail; then file() is null and text() stays empty.
    CapturedOutput() : file_(std::tmpfile()) { }
    ~CapturedOutput()
    {
        if (file_)
            std::fclose(file_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::FILE* file() const { return file_; }

    // Everything printed so far.
    std::string text() const
    {
        std::string out;
        if (!file_)
            return out;
        // Flush first so buffered output is in the file before it is read back.
        std::fflush(file_);
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.append(buffer, n);
        // Back to the end, so later prints append instead of overwriting what was read.
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        const std::string all = text();
        std::size_t start = 0;
        // Splits on '\n'; a last line without a newline is kept, and a trailing newline adds no
        // empty line: "a\nb" and "a\nb\n" both give {"a", "b"}.
        for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
            v.push_back(all.substr(start, nl - start));
        if (start < all.size())
            v.push_back(all.substr(start));
        return v;
    }

    // The lines that start with `prefix`.
    std::vector<std::string> linesStarting(const std::string& prefix) const
    {
        std::vector<std::string> v;
        for (const std::string& line : lines())
            if (line.rfind(prefix, 0) == 0)
                v.push_back(line);
        return v;
    }

private:
    std::FILE* file_;
};

} // namespace zolt::test
