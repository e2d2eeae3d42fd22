// The folders import one way: cli -> station -> line and station window -> station -> line. A file that
// includes against the arrows would make the station window need the whole command line again.
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a folder's files must not include: a path prefix of ours, or "<Q" for Qt.
struct Rule {
    std::string folder;
    std::vector<std::string> forbidden;
};

const std::vector<Rule> RULES = {
    {"line", {"cli/", "station/", "records/", "app/", "link/", "ui/", "provisioning/", "ypif/", "<Q"}},
    {"station", {"cli/"}},
};

// Every include of a source under `root` that breaks a rule, as "file: include".
std::vector<std::string> IncludesAgainstTheArrows(const fs::path &root)
{
    static const std::regex include(R"(^\s*#\s*include\s*([<"][^>"]+[>"]))");
    std::vector<std::string> found;
    for (const Rule &rule : RULES) {
        if (!fs::is_directory(root / rule.folder))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / rule.folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            std::ifstream file(entry.path());
            std::smatch match;
            for (std::string line; std::getline(file, line);) {
                if (!std::regex_search(line, match, include))
                    continue;
                const std::string target = match[1].str();
                for (const std::string &forbidden : rule.forbidden)
                    if (target.compare(forbidden == "<Q" ? 0 : 1, forbidden.size(), forbidden) == 0)
                        found.push_back(fs::relative(entry.path(), root).string() + ": " + target);
            }
        }
    }
    return found;
}

TEST(Layering, TheSourcesIncludeOnlyDownTheArrows)
{
    const std::vector<std::string> found = IncludesAgainstTheArrows(VT_SOURCE_DIR);
    std::string listed;
    for (const std::string &item : found)
        listed += item + "\n";
    EXPECT_TRUE(found.empty()) << listed;
    // The walk did look at the sources: the module is there with its parsers.
    EXPECT_TRUE(fs::exists(fs::path(VT_SOURCE_DIR) / "line" / "port_name.h"));
}

TEST(Layering, AnIncludeAgainstTheArrowsIsFound)
{
    TempHome home;
    const fs::path root = home.path();
    fs::create_directories(root / "line");
    fs::create_directories(root / "station" / "window");
    WriteFile((root / "line" / "ok.h").string(), "#include \"line/port_name.h\"\n#include <string>\n");
    WriteFile((root / "line" / "up.cpp").string(), "#include \"line/ok.h\"\n  #  include \"records/records_store.h\"\n");
    WriteFile((root / "line" / "qt.cpp").string(), "#include <QString>\n");
    WriteFile((root / "station" / "window" / "main.cpp").string(), "#include \"cli/cli_options.h\"\n");
    WriteFile((root / "station" / "engine.cpp").string(), "#include \"line/batch_list.h\"\n// #include in prose\n");
    std::vector<std::string> found = IncludesAgainstTheArrows(root);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"line/qt.cpp: <QString>", "line/up.cpp: \"records/records_store.h\"",
                                               "station/window/main.cpp: \"cli/cli_options.h\""}));
}

}  // namespace
