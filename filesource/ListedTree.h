// ListedTree: a directory table as the content functions see it.
//
// A content built-in (a digest, contains, linecount, owner, ...) receives a
// path text, often one the table's own columns made (path and filename).
// Between the listing and the read, anyone who may write in the tree can
// swap a directory of that path for a symbolic link, and an ordinary open
// of the text would then read a file outside the tree: run by root over a
// user's folder, a hash of /etc/shadow. So a loaded table registers this
// object with the statement's ContentSession (platform/FileContent), and
// the content functions ask it where a path leads:
//   - a path below the table's directory is reached from that directory,
//     which this object holds open (the descriptor the listing read), never
//     through a link and never out of it;
//   - when the path names an entry the listing kept, the answer carries
//     that entry's device and inode, and a file that is no longer that
//     entry is not read; NoteReplaced counts it, and the table's warnings
//     name the first few (ReplacedWarning).
// Below a link the listing followed ("follow"), the content functions start
// from the directory the walk opened there (platform/DirectoryAnchors)
// rather than from the table's directory, and the identity decides as
// above. A path outside the table's directory is not this object's
// business.
//
// While the table is being listed (Start until Listed), its records are
// still growing, on the walk's thread, while a pushed-down filter may call
// a content built-in on a reader thread: then no record is looked up at
// all, and a path below the directory is only reached from it, without
// links (the entry a filter decides on is not a record yet anyway).
//
// Finding the listed entry for a text: the record the table stands on is
// tried first (the engine evaluates a row's expressions with its tables
// positioned on the row's records), then an index by (directory, name),
// built on first need and charged to the table's memory meter.
//
// What it does not do: open or read files (platform/FileContent), list
// (U_CorvaneAdptr), decide what a statement does with a refusal (the
// built-ins give null, and the statement's warning says why).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileContent.h"
#include "platform/FileSystem.h"

namespace corvane {

class TVeskDSAdapterForFile;
struct TFileRecord;

class TListedTree : public IListedTree {
  public:
    explicit TListedTree(TVeskDSAdapterForFile& table) : table_(&table) {}

    // A new load: the table's directory as the listing opened it (a
    // descriptor of its own), and the `path` text of that directory. Until
    // Listed, no record is looked up (see above).
    void Start(FileHandle root, std::string rootText);
    // The listing is over, its reader threads are gone: the records are
    // complete and may be looked up.
    void Listed() {
        Forget();
        listing_ = false;
    }
    // The records changed (a load ended, Close): the index goes.
    void Forget();
    // The table is going away: nothing is answered from now on.
    void Detach() {
        table_ = nullptr;
        Forget();
        root_.Reset();
    }

    bool Locate(std::string_view path, TreePlace& place) override;
    void NoteReplaced(std::string_view path) override;

    // Entries refused since Start, and the paths of the first few.
    uint64_t ReplacedCount() const { return replaced_; }
    const std::vector<std::string>& ReplacedPaths() const { return replacedPaths_; }

  private:
    // Whether path is record's full name (its `path` text and filename
    // joined as JoinFileName joins them).
    bool IsRecord(const TFileRecord& record, std::string_view path) const;
    // The record at relative (below the table's directory), or -1.
    int64_t Find(std::string_view relative);
    void BuildIndex();

    TVeskDSAdapterForFile* table_;
    FileHandle root_;
    std::string rootText_;
    // Sorted record numbers by (directory node, filename), and directory
    // nodes (from 1) by (parent, name); empty until first needed.
    std::vector<uint32_t> records_;
    std::vector<uint32_t> nodes_;
    bool indexed_ = false;
    bool listing_ = false;
    uint64_t replaced_ = 0;
    std::vector<std::string> replacedPaths_;
};

}  // namespace corvane
