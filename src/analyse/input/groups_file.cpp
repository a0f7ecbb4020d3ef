// Reading a groups file: the header's subject and group columns found, each row's two
// cells taken, a subject named twice refused with both lines.
#include "analyse/input/groups_file.h"

#include <fstream>
#include <map>

#include "analyse/input/tsv_line.h"

namespace {

// The index of the one cell of `header` named `name`; -1 when none is, -2 when two are.
int column_named(const std::vector<std::string> &header, const std::string &name) {
    // found starts at -1, so a header without the name returns -1; a second match returns -2 at
    // once, e.g. "subject, group, subject" gives -2 at index 2.
    int found = -1;
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) {
            if (found >= 0)
                return -2;
            found = static_cast<int>(i);
        }
    return found;
}

} // namespace

// rows is cleared first; on an error return it keeps the rows accepted before the failing line.
std::string read_groups_file(const std::string &path, std::vector<GroupRow> &rows) {
    rows.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return path + ": cannot be read";
    std::string line;
    // number counts every line read, blank ones included, so reported lines match the file.
    int number = 0, subject = -1, group = -1;
    bool header = false;
    // Maps each subject to the line that first named it, so a duplicate can report both lines.
    std::map<std::string, int> first_line;
    while (std::getline(in, line)) {
        ++number;
        // The CR is dropped before the empty test, so a line holding only CR counts as blank.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::vector<std::string> cells = tsv_line_cells(line);
        if (!header) {
            header = true;
            subject = column_named(cells, "subject");
            group = column_named(cells, "group");
            // subject is checked before group, so a header lacking both reports only subject.
            for (const auto &[index, name] : {std::pair{subject, "subject"}, {group, "group"}})
                if (index < 0)
                    return path + ":" + std::to_string(number) + ": the header " +
                           (index == -1 ? "has no " : "has two ") + name + " columns" +
                           (index == -1 ? " (a TSV whose first line names subject and group)" : "");
            continue;
        }
        // Subject at index 0 and group at index 3 need 4 cells; cells past both are ignored.
        const size_t needed = static_cast<size_t>(std::max(subject, group)) + 1;
        if (cells.size() < needed)
            return path + ":" + std::to_string(number) + ": " + std::to_string(cells.size()) +
                   " cells, the subject and group columns need " + std::to_string(needed);
        GroupRow row{cells[static_cast<size_t>(subject)], cells[static_cast<size_t>(group)],
                     number};
        if (row.subject.empty() || row.group.empty())
            return path + ":" + std::to_string(number) + ": the " +
                   (row.subject.empty() ? "subject" : "group") + " is empty";
        // emplace leaves an existing entry alone, so it->second is the first line's number.
        auto [it, fresh] = first_line.emplace(row.subject, number);
        if (!fresh)
            return path + ":" + std::to_string(number) + ": subject " + row.subject +
                   " is named twice (lines " + std::to_string(it->second) + " and " +
                   std::to_string(number) + ")";
        rows.push_back(row);
    }
    // header is still false only when every line was blank.
    if (!header)
        return path + ": empty (a TSV whose first line names subject and group)";
    if (rows.empty())
        return path + ": no row names a subject";
    return "";
}
