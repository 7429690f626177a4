// The content built-ins over arbitrary file bytes and arbitrary patterns:
// never a crash, never more memory or time than the content calls for, and
// the answers of the block-by-block readers equal what the bytes in memory
// give: contains() is a substring test, linecount counts breaks, head gives
// the first bytes, contains_regexp agrees with a line-by-line search (on
// long lines, read in overlapping windows, it finds nothing the whole line
// does not hold), and the bounded replacement gives RE2's GlobalReplace.
//
// Input: a mode byte, then the pattern, a 0 byte, the needle, a 0 byte, the
// file's bytes. When the mode's low four bits are 0001 (one input in
// sixteen: such an input costs a thousand short ones), the bytes are
// repeated to a window of contains_regexp and two overlaps, so long lines
// and window edges are met; bit 1 adds a line break at the end; the bits
// from 2 on choose head's length.
#include <fcntl.h>
#include <re2/re2.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileContent.h"
#include "platform/Text.h"
#include "script/common/URegexp.h"

namespace {

using namespace corvane;

// The file the content goes into: one per process, rewritten per input.
const std::string& FilePath() {
    static const std::string path = [] {
        char dir[] = "/tmp/corvane-fuzz-content-XXXXXX";
        if (!::mkdtemp(dir)) __builtin_trap();
        return std::string(dir) + "/f";
    }();
    return path;
}

void WriteFile(std::string_view bytes) {
    const int fd = ::open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) __builtin_trap();
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) __builtin_trap();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

bool IsUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t z1 = rest.find('\0');
    const std::string_view pattern = rest.substr(0, z1);
    rest = z1 == std::string_view::npos ? std::string_view() : rest.substr(z1 + 1);
    const size_t z2 = rest.find('\0');
    const std::string_view needle = rest.substr(0, z2);
    std::string content(z2 == std::string_view::npos ? std::string_view() : rest.substr(z2 + 1));
    if ((mode & 15) == 1 && !content.empty()) {
        const std::string unit = content;
        const size_t want = kRegexpLineLimit + 2 * kRegexpWindowOverlap;
        while (content.size() < want)
            content += unit;
        content.resize(want);
    }
    if (mode & 2) content.push_back('\n');
    WriteFile(content);
    const std::string& path = FilePath();

    ContentSession session;
    ContentSession::Scope scope(session);

    bool found = false;
    Check(FileContains(path, needle, found) == ContentStatus::Ok);
    Check(found == (content.find(needle) != std::string::npos));

    int64_t lines = -1;
    Check(FileLineCount(path, lines) == ContentStatus::Ok);
    const int64_t breaks = std::count(content.begin(), content.end(), '\n');
    Check(lines == breaks + (!content.empty() && content.back() != '\n' ? 1 : 0));

    const int64_t n = static_cast<int64_t>(mode >> 2) * 1000 - 3;
    std::string head;
    Check(FileHead(path, n, head) == ContentStatus::Ok);
    Check(head == content.substr(0, static_cast<size_t>(std::clamp<int64_t>(n, 0, kHeadLimit))));

    std::string hex;
    Check(FileDigest(path, DigestKind::Xxh128, hex) == ContentStatus::Ok && hex.size() == 32);

    std::string error;
    const std::shared_ptr<const TRegexp> re = TRegexp::Compile(pattern, error);
    if (!re) return 0;

    // Line by line in memory, as contains_regexp means it.
    bool longLine = false, inMemory = false;
    {
        size_t start = 0;
        for (;;) {
            const size_t nl = content.find('\n', start);
            const std::string_view line =
                std::string_view(content).substr(start, nl == std::string::npos ? nl : nl - start);
            if (nl == std::string::npos && line.empty() && !content.empty()) break;
            longLine = longLine || line.size() > kRegexpLineLimit;
            if (!inMemory && re->Search(line)) inMemory = true;
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    bool inFile = false;
    Check(FileAnyLine(
              path,
              [&](std::string_view text, size_t from, size_t to) {
                  Check(from <= to && to <= text.size());
                  Check(text.size() <= kRegexpLineLimit + 4);
                  return re->SearchWithin(text, from, to);
              },
              inFile) == ContentStatus::Ok);
    if (!longLine)
        Check(inFile == inMemory);
    else if (IsUtf8(content) && inFile)
        Check(inMemory);  // windows find nothing the whole line lacks

    // The bounded replacement, over the first bytes, with the needle as the
    // rewrite: RE2's answer, or a stop at the bound.
    const std::string_view text = std::string_view(content).substr(0, 4096);
    std::string bounded;
    const TReplaceEnd end =
        re->ReplaceAllBounded(text, needle, bounded, error, size_t{1} << 20, {});
    if (end == TReplaceEnd::Done) {
        Check(bounded.size() <= (size_t{1} << 20));
        // The same pattern as TRegexp compiles it for this text.
        RE2::Options options;
        options.set_encoding(IsUtf8(text) ? RE2::Options::EncodingUTF8
                                          : RE2::Options::EncodingLatin1);
        options.set_log_errors(false);
        options.set_max_mem(int64_t{2} << 20);
        const RE2 direct(re2::StringPiece(pattern.data(), pattern.size()), options);
        if (direct.ok()) {
            std::string plain(text);
            RE2::GlobalReplace(&plain, direct, re2::StringPiece(needle.data(), needle.size()));
            Check(plain == bounded);
        }
    }
    return 0;
}
