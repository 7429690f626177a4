#include "platform/FileContent.h"

#include <fcntl.h>
#include <grp.h>
#include <magic.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// XXH3 through the library's dispatcher: it uses the widest vector unit the
// processor has (AVX2, AVX-512), as xxhsum does, instead of the SSE2 path.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/DirectoryAnchors.h"
#include "platform/FileSystem.h"

namespace corvane {

namespace {

thread_local ContentSession* g_current = nullptr;

// The block buffer of this thread, made on first use and reused by every
// read after it.
char* BlockBuffer() {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer = std::make_unique<char[]>(kContentBlock);
    return buffer.get();
}

// An open regular file with its fstat and the most bytes to read from it.
struct OpenContent {
    FileHandle fd;
    struct stat st {};
    uint64_t limit = 0;
};

// How the entry a path names is reached: the directory holding it (owned,
// or a tree's borrowed root) and its name there; with the identity it must
// still have when the path names an entry a listing kept.
struct EntryWay {
    FileHandle ownedDir;
    int dir = -1;
    std::string name;
    bool listed = false;
    FileIdentity identity;
    std::shared_ptr<IListedTree> tree;
};

// Finds the way to path's entry: below a directory a listing reached
// through a followed link, from the directory it opened there
// (DirectoryAnchors); else below a listed tree's directory when the path
// lies in one (see the unit's essay); else by ordinary resolution. Either
// way below a listing, no link is followed on the way. A listed entry whose
// way now holds a link (a directory swapped for one) is Replaced, and the
// tree is told.
ContentStatus FindEntry(const std::string& path, EntryWay& way) {
    ContentSession* session = ContentSession::Current();
    TreePlace place;
    if (session) way.tree = session->Locate(path, place);
    if (!way.tree) {
        way.ownedDir = OpenContainingDirectory(path, way.name);  // anchors first
        way.dir = way.ownedDir.Get();
        return way.ownedDir.Valid() ? ContentStatus::Ok : ContentStatus::Unreadable;
    }
    way.listed = place.listed;
    way.identity = {place.dev, place.ino};
    const size_t slash = place.relative.rfind('/');
    way.name = slash == std::string::npos ? place.relative : place.relative.substr(slash + 1);
    if (way.name.empty() || way.name == "." || way.name == "..") return ContentStatus::Unreadable;
    const size_t pathSlash = path.rfind('/');
    bool anchored = false;
    if (pathSlash != std::string::npos && pathSlash > 0)
        way.ownedDir = OpenBelowAnchor(std::string_view(path).substr(0, pathSlash), O_PATH, anchored);
    if (!anchored) {
        if (slash == std::string::npos) {
            way.dir = place.root;
            return ContentStatus::Ok;
        }
        way.ownedDir = OpenBeneath(place.root, std::string_view(place.relative).substr(0, slash),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    way.dir = way.ownedDir.Get();
    if (way.ownedDir.Valid()) return ContentStatus::Ok;
    if (way.listed && (errno == ELOOP || errno == ENOTDIR)) {
        way.tree->NoteReplaced(path);
        return ContentStatus::Replaced;
    }
    return ContentStatus::Unreadable;
}

ContentStatus OpenForContent(const std::string& path, OpenContent& out) {
    EntryWay way;
    if (ContentStatus st = FindEntry(path, way); st != ContentStatus::Ok) return st;
    out.fd = OpenRegularFileAt(way.dir, way.name.c_str(), true, out.st,
                               way.listed ? &way.identity : nullptr);
    if (!out.fd.Valid()) {
        if (way.listed && errno == ESTALE) {
            way.tree->NoteReplaced(path);
            return ContentStatus::Replaced;
        }
        return ContentStatus::Unreadable;
    }
    out.limit =
        OnPseudoFileSystem(out.fd.Get()) ? kPseudoFileLimit : static_cast<uint64_t>(out.st.st_size);
    return ContentStatus::Ok;
}

// lstat of path's entry, reached as FindEntry reaches it.
bool EntryStatus(const std::string& path, EntryWay& way, struct stat& st) {
    if (FindEntry(path, way) != ContentStatus::Ok ||
        ::fstatat(way.dir, way.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (way.listed && (st.st_dev != way.identity.dev || st.st_ino != way.identity.ino)) {
        way.tree->NoteReplaced(path);
        return false;
    }
    return true;
}

// Reads the open file from its start, block by block and at most f.limit
// bytes, into sink (which answers false to stop early). The poll is asked
// before every block and after a read that a signal interrupted.
ContentStatus ReadBlocks(const OpenContent& f, const std::function<bool(std::string_view)>& sink) {
    ContentSession* session = ContentSession::Current();
    if (session) session->CountFile();
    char* buf = BlockBuffer();
    uint64_t left = f.limit;
    while (left > 0) {
        if (session && !session->KeepGoing()) return ContentStatus::Cancelled;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kContentBlock));
        ssize_t got = ::read(f.fd.Get(), buf, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            // O_NONBLOCK: a pseudo file with nothing to give now is done.
            if (errno == EAGAIN) return ContentStatus::Ok;
            return ContentStatus::Unreadable;
        }
        if (got == 0) return ContentStatus::Ok;
        left -= static_cast<uint64_t>(got);
        if (session) session->CountBytes(static_cast<uint64_t>(got));
        if (!sink(std::string_view(buf, static_cast<size_t>(got)))) return ContentStatus::Ok;
    }
    return ContentStatus::Ok;
}

void AppendHex(std::string& out, const unsigned char* bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
}

const EVP_MD* EvpOf(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return EVP_md5();
        case DigestKind::Sha1:
            return EVP_sha1();
        case DigestKind::Sha256:
            return EVP_sha256();
        case DigestKind::Sha512:
            return EVP_sha512();
        case DigestKind::Xxh128:
            break;
    }
    return nullptr;
}

struct EvpCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct XxhFree {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
};

ContentStatus DigestOpen(const OpenContent& fd, DigestKind kind, std::string& hex) {
    if (kind == DigestKind::Xxh128) {
        std::unique_ptr<XXH3_state_t, XxhFree> state(XXH3_createState());
        if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return ContentStatus::Unreadable;
        ContentStatus st = ReadBlocks(fd, [&](std::string_view b) {
            XXH3_128bits_update(state.get(), b.data(), b.size());
            return true;
        });
        if (st != ContentStatus::Ok) return st;
        XXH128_canonical_t canon;
        XXH128_canonicalFromHash(&canon, XXH3_128bits_digest(state.get()));
        hex.clear();
        AppendHex(hex, canon.digest, sizeof canon.digest);
        return ContentStatus::Ok;
    }
    std::unique_ptr<EVP_MD_CTX, EvpCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EvpOf(kind), nullptr) != 1)
        return ContentStatus::Unreadable;
    bool failed = false;
    ContentStatus st = ReadBlocks(fd, [&](std::string_view b) {
        failed = EVP_DigestUpdate(ctx.get(), b.data(), b.size()) != 1;
        return !failed;
    });
    if (st != ContentStatus::Ok) return st;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (failed || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return ContentStatus::Unreadable;
    hex.clear();
    AppendHex(hex, md, len);
    return ContentStatus::Ok;
}

// libmagic's handle for this thread, loaded once. Compressed data is not
// unpacked (the bytes are untrusted; the outer type is what is asked).
class MagicHandle {
  public:
    MagicHandle() {
        cookie_ = ::magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_ERROR);
        if (cookie_ && ::magic_load(cookie_, nullptr) != 0) {
            ::magic_close(cookie_);
            cookie_ = nullptr;
        }
    }
    ~MagicHandle() {
        if (cookie_) ::magic_close(cookie_);
    }
    MagicHandle(const MagicHandle&) = delete;
    MagicHandle& operator=(const MagicHandle&) = delete;
    magic_t Get() const { return cookie_; }

  private:
    magic_t cookie_ = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------

ContentSession* ContentSession::Current() {
    return g_current;
}

ContentSession::Scope::Scope(ContentSession& session) : previous_(g_current) {
    g_current = &session;
}

ContentSession::Scope::~Scope() {
    g_current = previous_;
}

const std::string* ContentSession::Find(const ContentKey& key) const {
    auto it = digests_.find(key);
    return it == digests_.end() ? nullptr : &it->second;
}

void ContentSession::Store(const ContentKey& key, std::string hex) {
    // A map node with its key and text, roughly.
    const size_t cost = sizeof(ContentKey) + sizeof(std::string) + hex.capacity() + 64;
    if (cacheBytes_ + cost > kDigestCacheBytes || digests_.count(key)) return;
    cacheBytes_ += cost;
    digests_.emplace(key, std::move(hex));
}

void ContentSession::AddTree(const std::shared_ptr<IListedTree>& tree) {
    if (!tree) return;
    for (auto it = trees_.begin(); it != trees_.end();) {
        const std::shared_ptr<IListedTree> held = it->lock();
        if (held == tree) return;
        it = held ? it + 1 : trees_.erase(it);
    }
    trees_.push_back(tree);
}

std::shared_ptr<IListedTree> ContentSession::Locate(std::string_view path, TreePlace& place) {
    std::shared_ptr<IListedTree> best;
    for (const std::weak_ptr<IListedTree>& w : trees_) {
        const std::shared_ptr<IListedTree> tree = w.lock();
        TreePlace p;
        if (!tree || !tree->Locate(path, p)) continue;
        if (p.listed) {
            place = std::move(p);
            return tree;
        }
        if (!best || p.relative.size() < place.relative.size()) {
            best = tree;
            place = std::move(p);
        }
    }
    return best;
}

std::string JoinFileName(std::string_view directory, std::string_view name) {
    std::string out(directory);
    if (name.empty()) return out;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += name;
    return out;
}

ContentStatus FileDigest(const std::string& path, DigestKind kind, std::string& hex) {
    hex.clear();
    OpenContent f;
    if (ContentStatus st = OpenForContent(path, f); st != ContentStatus::Ok) return st;
    ContentSession* session = ContentSession::Current();
    ContentKey key;
    key.dev = f.st.st_dev;
    key.ino = f.st.st_ino;
    key.size = static_cast<uint64_t>(f.st.st_size);
    key.mtimeSec = f.st.st_mtim.tv_sec;
    key.mtimeNsec = f.st.st_mtim.tv_nsec;
    key.kind = kind;
    if (session) {
        if (const std::string* known = session->Find(key)) {
            session->CountHit();
            hex = *known;
            return ContentStatus::Ok;
        }
    }
    ContentStatus st = DigestOpen(f, kind, hex);
    if (st != ContentStatus::Ok) {
        hex.clear();
        return st;
    }
    if (session) session->Store(key, hex);
    return ContentStatus::Ok;
}

ContentStatus FileContains(const std::string& path, std::string_view needle, bool& found) {
    found = false;
    OpenContent f;
    if (ContentStatus st = OpenForContent(path, f); st != ContentStatus::Ok) return st;
    if (needle.empty()) {
        found = true;
        return ContentStatus::Ok;
    }
    // Longer than all there is to read: nowhere in it.
    if (needle.size() > f.limit) return ContentStatus::Ok;
    // window holds what was read and may still hold the start of a match:
    // from `from` on, the bytes have not been a match's start yet. The dead
    // bytes before `from` go once there are more of them than a block or
    // the needle, so every byte is moved a bounded number of times.
    std::string window;
    size_t from = 0;
    const size_t keep = needle.size() - 1;
    ContentStatus st = ReadBlocks(f, [&](std::string_view b) {
        window.append(b);
        if (window.size() - from >= needle.size() &&
            ::memmem(window.data() + from, window.size() - from, needle.data(), needle.size())) {
            found = true;
            return false;
        }
        if (window.size() > keep) from = std::max(from, window.size() - keep);
        if (from > std::max(kContentBlock, needle.size())) {
            window.erase(0, from);
            from = 0;
        }
        return true;
    });
    if (st != ContentStatus::Ok) found = false;
    return st;
}

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the character at or before pos (UTF-8; at most three bytes
// back, so bytes that are no UTF-8 count one each).
size_t CharStartAtOrBefore(std::string_view s, size_t pos) {
    for (size_t k = 0; k < 3 && pos > 0 && pos < s.size() && IsContinuationByte(s[pos]); ++k)
        --pos;
    return pos;
}

// The first character start after pos.
size_t CharStartAfter(std::string_view s, size_t pos) {
    ++pos;
    for (size_t k = 0; k < 3 && pos < s.size() && IsContinuationByte(s[pos]); ++k)
        ++pos;
    return pos;
}

// The lines of a content, fed block by block, with the long ones in
// overlapping windows (see kRegexpLineLimit and FileAnyLine).
class LineWindows {
  public:
    explicit LineWindows(const LineMatcher& match) : match_(match) {}

    // False once a line matched.
    bool Feed(std::string_view b) {
        while (!b.empty()) {
            const size_t nl = b.find('\n');
            const std::string_view part = b.substr(0, nl);
            if (line_.empty() && from_ == 0 && nl != std::string_view::npos &&
                part.size() <= kRegexpLineLimit) {
                // A whole line inside the block: matched where it lies.
                if (match_(part, 0, part.size())) return false;
            } else {
                for (std::string_view rest = part; !rest.empty();) {
                    const size_t room = kRegexpLineLimit + 4 - line_.size();
                    line_.append(rest.substr(0, room));
                    rest.remove_prefix(std::min(room, rest.size()));
                    if (line_.size() >= kRegexpLineLimit + 4 && !Window()) return false;
                }
                if (nl != std::string_view::npos && !EndLine()) return false;
            }
            if (nl == std::string_view::npos) return true;
            b.remove_prefix(nl + 1);
        }
        return true;
    }

    // The last line, which no break ended (an empty content is one empty
    // line, as a pattern that matches the empty text expects).
    bool Finish(bool any) {
        if (!line_.empty() || from_ > 0 || !any) return !EndLine();
        return false;
    }

  private:
    // The line ends: its rest is matched up to its real end.
    bool EndLine() {
        const bool ok = !match_(line_, from_, line_.size());
        line_.clear();
        from_ = 0;
        return ok;
    }

    // A window of a long line: searched up to a character start near
    // kRegexpLineLimit, with the character there as context after it; the
    // next window starts kRegexpWindowOverlap before that point, with one
    // character of context before it.
    bool Window() {
        const std::string_view all(line_);
        const size_t to = CharStartAtOrBefore(all, kRegexpLineLimit);
        const size_t end = CharStartAfter(all, to);
        if (match_(all.substr(0, end), from_, to)) return false;
        const size_t next = CharStartAtOrBefore(all, to - kRegexpWindowOverlap);
        const size_t context = CharStartAtOrBefore(all, next - 1);
        line_.erase(0, context);
        from_ = next - context;
        return true;
    }

    const LineMatcher& match_;
    std::string line_;  // the part of the line read and not yet given up
    size_t from_ = 0;   // where in line_ the unsearched part starts; 0: at the line's start
};

}  // namespace

ContentStatus FileAnyLine(const std::string& path, const LineMatcher& match, bool& found) {
    found = false;
    OpenContent f;
    if (ContentStatus st = OpenForContent(path, f); st != ContentStatus::Ok) return st;
    LineWindows lines(match);
    bool any = false;  // some byte read at all
    ContentStatus st = ReadBlocks(f, [&](std::string_view b) {
        any = true;
        if (lines.Feed(b)) return true;
        found = true;
        return false;
    });
    if (st != ContentStatus::Ok) {
        found = false;
        return st;
    }
    if (!found) found = lines.Finish(any);
    return st;
}

ContentStatus FileLineCount(const std::string& path, int64_t& lines) {
    lines = 0;
    OpenContent f;
    if (ContentStatus st = OpenForContent(path, f); st != ContentStatus::Ok) return st;
    char last = '\n';
    ContentStatus st = ReadBlocks(f, [&](std::string_view b) {
        lines += std::count(b.begin(), b.end(), '\n');
        last = b.back();
        return true;
    });
    if (st != ContentStatus::Ok) {
        lines = 0;
        return st;
    }
    if (last != '\n') ++lines;
    return st;
}

ContentStatus FileHead(const std::string& path, int64_t n, std::string& bytes) {
    bytes.clear();
    OpenContent f;
    if (ContentStatus st = OpenForContent(path, f); st != ContentStatus::Ok) return st;
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(n, 0, kHeadLimit));
    if (want == 0) return ContentStatus::Ok;
    ContentStatus st = ReadBlocks(f, [&](std::string_view b) {
        bytes.append(b.substr(0, want - bytes.size()));
        return bytes.size() < want;
    });
    if (st != ContentStatus::Ok) bytes.clear();
    return st;
}

ContentStatus FileMimeType(const std::string& path, std::string& type) {
    type.clear();
    OpenContent f;
    if (ContentStatus st = OpenForContent(path, f); st != ContentStatus::Ok) return st;
    std::string bytes;
    ContentStatus st = ReadBlocks(f, [&](std::string_view b) {
        bytes.append(b.substr(0, kMagicBytes - bytes.size()));
        return bytes.size() < kMagicBytes;
    });
    if (st != ContentStatus::Ok) return st;
    thread_local MagicHandle magic;
    if (!magic.Get()) return ContentStatus::Unreadable;
    const char* name = ::magic_buffer(magic.Get(), bytes.data(), bytes.size());
    if (!name) return ContentStatus::Unreadable;
    type = name;
    return ContentStatus::Ok;
}

bool LinkStatus(const std::string& path, EntryOwnership& out) {
    EntryWay way;
    struct stat st {};
    if (!EntryStatus(path, way, st)) return false;
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    out.mode = st.st_mode;
    out.ino = st.st_ino;
    out.links = st.st_nlink;
    return true;
}

std::string UserName(uint32_t uid) {
    std::vector<char> buf(1024);
    for (int tries = 0; tries < 8; ++tries) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        int rc = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 4);
            continue;
        }
        if (rc == 0 && found && found->pw_name) return found->pw_name;
        break;
    }
    return std::to_string(uid);
}

std::string GroupName(uint32_t gid) {
    std::vector<char> buf(1024);
    for (int tries = 0; tries < 8; ++tries) {
        struct group gr {};
        struct group* found = nullptr;
        int rc = ::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found);
        if (rc == ERANGE) {
            buf.resize(buf.size() * 4);
            continue;
        }
        if (rc == 0 && found && found->gr_name) return found->gr_name;
        break;
    }
    return std::to_string(gid);
}

bool LinkTarget(const std::string& path, std::string& target) {
    target.clear();
    EntryWay way;
    struct stat st {};
    if (!EntryStatus(path, way, st) || !S_ISLNK(st.st_mode)) return false;
    // The size lstat gives may be 0 (some file systems) or stale: grow until
    // the text fits, within a bound far above any real target.
    std::vector<char> buf(static_cast<size_t>(std::clamp<off_t>(st.st_size, 0, 65536)) + 256);
    while (buf.size() <= (1u << 20)) {
        ssize_t got = ::readlinkat(way.dir, way.name.c_str(), buf.data(), buf.size());
        if (got < 0) return false;
        if (static_cast<size_t>(got) < buf.size()) {
            target.assign(buf.data(), static_cast<size_t>(got));
            return true;
        }
        buf.resize(buf.size() * 4);
    }
    return false;
}

}  // namespace corvane
