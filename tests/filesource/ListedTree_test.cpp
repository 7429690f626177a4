// A directory table as the content functions see it: after the listing, a
// directory of a listed path swapped for a link to a folder outside the
// tree (once, and over and over by a thread while the reads go on), a
// listed file replaced by another, texts that climb out with ".." or go
// through a link of the tree, and the warning that names what was refused;
// below a link the listing followed, the directory the walk opened there.
#include "filesource/ListedTree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "filesource/U_CorvaneAdptr.h"
#include "platform/FileContent.h"
#include "support/TempTree.h"

namespace corvane {
namespace {

using testing::TempTree;

// tree/sub/f.txt and tree/sub/g.txt inside the table; outside/ next to it
// with files of the same names holding a secret.
class ListedTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        t_.Dir("tree");
        t_.Dir("tree/sub");
        t_.File("tree/sub/f.txt", "inside");
        t_.File("tree/sub/g.txt", "inside too");
        t_.Dir("outside");
        t_.File("outside/f.txt", "SECRET");
        t_.File("outside/g.txt", "SECRET");
        t_.File("outside/h.txt", "SECRET");
        table_ = std::make_shared<TVeskDSAdapterForFile>("'" + t_.Path("tree") + " /s'");
        table_->Open();
        ASSERT_TRUE(table_->Active());
    }

    // The full name of the record named name, as path and filename give it.
    std::string Listed(const std::string& name) {
        for (int i = 0; i < table_->GetRecordCount(); ++i) {
            const TFileRecord& r = table_->RecordAt(i);
            if (r.filename == name) return JoinFileName(table_->PathOf(r), r.filename);
        }
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    // sub becomes a link to outside (the real one kept as sub.real).
    void SwapSubForALink() {
        ASSERT_EQ(::rename(t_.Path("tree/sub").c_str(), t_.Path("tree/sub.real").c_str()), 0);
        ASSERT_EQ(::symlink(t_.Path("outside").c_str(), t_.Path("tree/sub").c_str()), 0);
    }

    TempTree t_;
    ContentSession session_;
    ContentSession::Scope scope_{session_};
    std::shared_ptr<TVeskDSAdapterForFile> table_;
};

TEST_F(ListedTreeTest, ListedEntriesAreReadAsListed) {
    bool found = false;
    EXPECT_EQ(FileContains(Listed("f.txt"), "inside", found), ContentStatus::Ok);
    EXPECT_TRUE(found);
    EntryOwnership o;
    EXPECT_TRUE(LinkStatus(Listed("g.txt"), o));
    struct stat st {};
    ASSERT_EQ(::lstat(t_.Path("tree/sub/g.txt").c_str(), &st), 0);
    EXPECT_EQ(o.ino, st.st_ino);
    // Found by the index too, not only as the record the table stands on.
    table_->SetRecNo(-1);
    EXPECT_EQ(FileContains(Listed("g.txt"), "too", found), ContentStatus::Ok);
    EXPECT_TRUE(found);
    EXPECT_TRUE(table_->Warnings().empty());
}

// A link swapped into a directory part of a listed path after the listing:
// nothing outside the tree is read, the entry is refused as replaced, and
// the table's warnings name it. Outside every listed tree the same text is
// an ordinary path again.
TEST_F(ListedTreeTest, ALinkSwappedInAfterTheListingIsNotFollowed) {
    const std::string f = Listed("f.txt"), g = Listed("g.txt");
    SwapSubForALink();
    bool found = true;
    EXPECT_EQ(FileContains(f, "SECRET", found), ContentStatus::Replaced);
    EXPECT_FALSE(found);
    std::string hex = "x";
    EXPECT_EQ(FileDigest(g, DigestKind::Sha256, hex), ContentStatus::Replaced);
    EXPECT_EQ(hex, "");
    EntryOwnership o;
    EXPECT_FALSE(LinkStatus(f, o));
    // An unlisted name below the table's directory through that link is
    // not reached either (no identity to check, so no link at all).
    EXPECT_EQ(FileContains(t_.Path("tree/sub/h.txt"), "SECRET", found), ContentStatus::Unreadable);
    EXPECT_EQ(FileContains(t_.Path("tree/../outside/h.txt"), "SECRET", found),
              ContentStatus::Unreadable);
    const std::vector<std::string> warnings = table_->Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "表 '" + t_.Path("tree") +
                               " /s' 中有 3 个文件在列出之后被替换，没有读取：" + f + "、" + g +
                               "、" + f);
    // Without the table the text is the user's own path.
    ContentSession bare;
    ContentSession::Scope scope(bare);
    EXPECT_EQ(FileContains(f, "SECRET", found), ContentStatus::Ok);
    EXPECT_TRUE(found);
}

// Another file renamed over a listed one is refused (its identity is not
// the listed one); a listed file that is simply gone is unreadable, no
// replacement.
TEST_F(ListedTreeTest, AListedFileReplacedByAnotherIsRefused) {
    const std::string f = Listed("f.txt"), g = Listed("g.txt");
    ASSERT_EQ(::rename(t_.Path("tree/sub/g.txt").c_str(), t_.Path("tree/sub/f.txt").c_str()), 0);
    int64_t lines = -1;
    EXPECT_EQ(FileLineCount(f, lines), ContentStatus::Replaced);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(FileLineCount(g, lines), ContentStatus::Unreadable);
    const std::vector<std::string> warnings = table_->Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(" 1 个文件"), std::string::npos) << warnings[0];
}

// A thread swaps the listed directory and a link to the outside folder
// back and forth (one atomic exchange each time) while the content
// functions read the listed paths: whatever the timing, no read ever sees
// the outside files; the reads that find the real directory read it.
TEST_F(ListedTreeTest, ASwapThreadNeverLeadsOutOfTheTree) {
    const std::string f = Listed("f.txt"), g = Listed("g.txt");
    ASSERT_EQ(::symlink(t_.Path("outside").c_str(), t_.Path("tree/swap").c_str()), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const std::string a = t_.Path("tree/sub"), b = t_.Path("tree/swap");
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    int inside = 0, secret = 0;
    for (int i = 0; i < 4000; ++i) {
        bool found = false;
        const std::string& path = i % 2 ? f : g;
        if (FileContains(path, "SECRET", found) == ContentStatus::Ok && found) ++secret;
        std::string head;
        if (FileHead(path, 6, head) == ContentStatus::Ok) {
            if (head == "SECRET") ++secret;
            if (head == "inside") ++inside;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(secret, 0);
    EXPECT_GT(swaps.load(), 0);
    // Put back as listed, every listed file reads again.
    struct stat st {};
    if (::lstat(t_.Path("tree/sub").c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ASSERT_EQ(::renameat2(AT_FDCWD, t_.Path("tree/sub").c_str(), AT_FDCWD,
                              t_.Path("tree/swap").c_str(), RENAME_EXCHANGE),
                  0);
    }
    std::string head;
    EXPECT_EQ(FileHead(f, 6, head), ContentStatus::Ok);
    EXPECT_EQ(head, "inside");
    (void)inside;
}

// A table that is gone answers for nothing: its paths are the user's own
// again, and the session holds it only weakly.
TEST_F(ListedTreeTest, ATableThatIsGoneAnswersForNothing) {
    const std::string f = Listed("f.txt");
    SwapSubForALink();
    table_.reset();
    bool found = false;
    EXPECT_EQ(FileContains(f, "SECRET", found), ContentStatus::Ok);
    EXPECT_TRUE(found);
}

// A table that follows links: what lies below a followed link is read
// through the directory the walk opened there (its anchor), so a row
// stays readable when the link is pointed elsewhere after the listing, and
// is never read through the link again; the identity is checked there as
// anywhere. The followed link itself gives its own metadata, no refusal.
TEST(ListedTreeFollow, BelowAFollowedLinkTheWalksDirectoryIsRead) {
    TempTree t;
    t.Dir("tree");
    t.Dir("real");
    t.File("real/x", "real");
    t.File("real/y", "real too");
    t.Dir("other");
    t.File("other/x", "SECRET");
    t.File("other/y", "SECRET");
    t.File("other/z", "SECRET");
    ASSERT_EQ(::symlink("../real", t.Path("tree/link").c_str()), 0);
    ContentSession session;
    ContentSession::Scope scope(session);
    auto table = std::make_shared<TVeskDSAdapterForFile>("'" + t.Path("tree") + " /s /follow'");
    table->Open();
    ASSERT_TRUE(table->Active());
    std::string x, y;
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        const TFileRecord& r = table->RecordAt(i);
        const std::string full = JoinFileName(table->PathOf(r), r.filename);
        if (r.filename == "x") x = full;
        if (r.filename == "y") y = full;
    }
    ASSERT_EQ(x, t.Path("tree/link/x"));
    std::string head;
    EXPECT_EQ(FileHead(x, 10, head), ContentStatus::Ok);
    EXPECT_EQ(head, "real");
    // The link now leads to the other folder.
    ASSERT_EQ(::unlink(t.Path("tree/link").c_str()), 0);
    ASSERT_EQ(::symlink("../other", t.Path("tree/link").c_str()), 0);
    EXPECT_EQ(FileHead(x, 10, head), ContentStatus::Ok);
    EXPECT_EQ(head, "real");
    bool found = true;
    EXPECT_EQ(FileContains(y, "SECRET", found), ContentStatus::Ok);
    EXPECT_FALSE(found);
    // Unlisted below the anchor: reached from it too, never through the link.
    EXPECT_EQ(FileContains(t.Path("tree/link/z"), "SECRET", found), ContentStatus::Unreadable);
    EntryOwnership o;
    EXPECT_TRUE(LinkStatus(t.Path("tree/link"), o));
    EXPECT_TRUE(S_ISLNK(o.mode));
    EXPECT_TRUE(table->Warnings().empty());
    // Another file renamed over the listed one below the anchor is refused.
    ASSERT_EQ(::rename(t.Path("real/y").c_str(), t.Path("real/x").c_str()), 0);
    EXPECT_EQ(FileHead(x, 10, head), ContentStatus::Replaced);
    ASSERT_EQ(table->Warnings().size(), 1u);
    EXPECT_NE(table->Warnings()[0].find(x), std::string::npos) << table->Warnings()[0];
}

}  // namespace
}  // namespace corvane
