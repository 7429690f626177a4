#include "filesource/ListedTree.h"

#include <algorithm>
#include <tuple>

#include "filesource/U_CorvaneAdptr.h"

namespace corvane {

namespace {

// Paths of refused entries kept for the warning (it names three).
constexpr size_t kReplacedPathsKept = 3;

}  // namespace

void TListedTree::Start(FileHandle root, std::string rootText) {
    Forget();
    root_ = std::move(root);
    rootText_ = std::move(rootText);
    replaced_ = 0;
    replacedPaths_.clear();
    listing_ = true;
}

void TListedTree::Forget() {
    std::vector<uint32_t>().swap(records_);
    std::vector<uint32_t>().swap(nodes_);
    indexed_ = false;
}

bool TListedTree::Locate(std::string_view path, TreePlace& place) {
    if (!table_ || !root_.Valid() || rootText_.empty()) return false;
    if (path.size() <= rootText_.size() || path.substr(0, rootText_.size()) != rootText_)
        return false;
    std::string_view rest = path.substr(rootText_.size());
    if (rootText_.back() != '/') {
        if (rest.front() != '/') return false;  // "/data2" is not below "/data"
        rest.remove_prefix(1);
    }
    // The table's directory itself is the path the user wrote.
    if (rest.empty()) return false;
    place.root = root_.Get();
    place.relative.assign(rest);
    place.listed = false;
    if (listing_) return true;
    int64_t found = -1;
    TRecordList& records = table_->records_;
    const int current = table_->current_;
    if (current >= 0 && static_cast<size_t>(current) < records.size() &&
        IsRecord(records[static_cast<size_t>(current)], path))
        found = current;
    else
        found = Find(rest);
    if (found >= 0) {
        const TFileRecord& r = records[static_cast<size_t>(found)];
        // A followed link is listed as the directory it leads to, with that
        // directory's identity; the entry at its path is the link itself,
        // whose metadata the functions give as for any link (no content).
        if (r.computed & TFileRecord::rcFollowed) return true;
        place.listed = true;
        place.dev = r.dev;
        place.ino = r.ino;
    }
    return true;
}

void TListedTree::NoteReplaced(std::string_view path) {
    if (replaced_++ < kReplacedPathsKept) replacedPaths_.emplace_back(path);
}

bool TListedTree::IsRecord(const TFileRecord& record, std::string_view path) const {
    const std::string& dir = table_->PathText(record.pathIndex);
    const std::string_view name = record.filename;
    const size_t slash = dir.empty() || dir.back() == '/' ? 0 : 1;
    return path.size() == dir.size() + slash + name.size() && path.substr(0, dir.size()) == dir &&
           (slash == 0 || path[dir.size()] == '/') && path.substr(dir.size() + slash) == name;
}

void TListedTree::BuildIndex() {
    indexed_ = true;
    TRecordList& records = table_->records_;
    const auto& dirs = table_->dirNodes_;
    if (records.size() == 0 || dirs.empty()) return;
    table_->Charge(static_cast<int64_t>((records.size() + dirs.size()) * sizeof(uint32_t)));
    records_.resize(records.size());
    for (size_t i = 0; i < records_.size(); ++i)
        records_[i] = static_cast<uint32_t>(i);
    std::sort(records_.begin(), records_.end(), [&records](uint32_t a, uint32_t b) {
        const TFileRecord& x = records[a];
        const TFileRecord& y = records[b];
        return std::tie(x.pathIndex, x.filename) < std::tie(y.pathIndex, y.filename);
    });
    for (size_t i = 1; i < dirs.size(); ++i)
        nodes_.push_back(static_cast<uint32_t>(i));
    std::sort(nodes_.begin(), nodes_.end(), [&dirs](uint32_t a, uint32_t b) {
        return std::tie(dirs[a].parent, dirs[a].name) < std::tie(dirs[b].parent, dirs[b].name);
    });
}

int64_t TListedTree::Find(std::string_view relative) {
    if (!indexed_) BuildIndex();
    if (records_.empty()) return -1;
    const auto& dirs = table_->dirNodes_;
    TRecordList& records = table_->records_;
    // Down the directory nodes, one component at a time, from the table's.
    uint32_t node = 0;
    size_t pos = 0;
    for (;;) {
        const size_t slash = relative.find('/', pos);
        if (slash == std::string_view::npos) break;
        const std::string_view part = relative.substr(pos, slash - pos);
        if (part.empty()) return -1;
        auto it = std::lower_bound(
            nodes_.begin(), nodes_.end(), part, [&dirs, node](uint32_t n, std::string_view p) {
                return dirs[n].parent != node ? dirs[n].parent < node
                                              : std::string_view(dirs[n].name) < p;
            });
        if (it == nodes_.end() || dirs[*it].parent != node || dirs[*it].name != part) return -1;
        node = *it;
        pos = slash + 1;
    }
    const std::string_view name = relative.substr(pos);
    auto it = std::lower_bound(
        records_.begin(), records_.end(), name, [&records, node](uint32_t r, std::string_view n) {
            const TFileRecord& x = records[r];
            return x.pathIndex != node ? x.pathIndex < node : std::string_view(x.filename) < n;
        });
    if (it == records_.end() || records[*it].pathIndex != node || records[*it].filename != name)
        return -1;
    return *it;
}

}  // namespace corvane
