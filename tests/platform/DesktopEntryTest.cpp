// The desktop-entry reader: key files as the desktop writes them (and as
// nobody should), localized keys, typed values, and the Exec line turned
// into argv without a shell.

#include "platform/DesktopEntry.h"
#include "platform/FileUri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brackwyn::platform {
namespace {

using DesktopEntry::ExecInputs;
using DesktopEntry::Locale;
using Argv = std::vector<std::string>;

TEST(DesktopEntryTest, ReadsAnEntryWithItsTypedKeys)
{
    // The text is untidy on purpose: a byte order mark, mixed line endings, spaces around an
    // equals sign and an indented key must all be read through without a trace in the values.
    const std::string text =
        "\xEF\xBB\xBF# written by hand\r\n"
        "[Desktop Entry]\r\n"
        "Type = Application\n"
        "Name=Text Editor\n"
        "Name[de]=Texteditor\n"
        "  Icon=org.example.Editor\n"
        "Exec=editor --new-window %U\n"
        "TryExec=editor\n"
        "Path=/srv/work\\sdir\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "DBusActivatable=true\n"
        "MimeType=text/plain;text/x-c\\;weird;;\n"
        "X-Flatpak=org.example.Editor\n"
        "X-AppImage-Version=\n"
        "\n"
        "[Desktop Action new-window]\n"
        "Name=New Window\n"
        "Exec=editor --new\n";
    // There is no Name[de_AT], so the Austrian locale falls back to Name[de] rather than to the
    // plain Name.
    const std::optional<DesktopEntry::Entry> entry = DesktopEntry::readEntry(text, Locale::parse("de_AT.UTF-8"));
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->isApplication());
    EXPECT_EQ(entry->name, "Texteditor");
    EXPECT_EQ(entry->icon, "org.example.Editor");
    EXPECT_EQ(entry->exec, "editor --new-window %U");  // the group's own Exec, not the action's
    EXPECT_EQ(entry->tryExec, "editor");
    // The file holds a backslash and an s here, which the string escapes turn into a space.
    EXPECT_EQ(entry->workingDirectory, "/srv/work dir");
    EXPECT_FALSE(entry->terminal);
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_TRUE(entry->dbusActivatable);
    EXPECT_FALSE(entry->hidden);
    // The escaped semicolon stays inside the second type, and the empty item left by the doubled
    // semicolon at the end is dropped.
    EXPECT_EQ(entry->mimeTypes, (Argv{"text/plain", "text/x-c;weird"}));
    EXPECT_EQ(entry->flatpakId, "org.example.Editor");
    EXPECT_EQ(entry->appImageVersion, std::nullopt);  // empty counts as absent
}

TEST(DesktopEntryTest, RefusesMalformedFiles)
{
    // One fault a row: a key before any group, a line without an equals sign, an unclosed group
    // header, an empty key, an unclosed locale and a bracket inside a group name. Each refuses the
    // whole file instead of being skipped as a bad line.
    const char* malformed[] = {
        "Name=before any group\n[Desktop Entry]\nType=Application\n",
        "[Desktop Entry]\nType=Application\njust some words\n",
        "[Desktop Entry\nType=Application\n",
        "[Desktop Entry]\n=no key\n",
        "[Desktop Entry]\nName[de=broken locale\n",
        "[Desk]top]\nType=Application\n",
    };
    for (const char* text : malformed) EXPECT_EQ(DesktopEntry::parseKeyFile(text), std::nullopt) << text;
    // Parsable but no application entry: no Desktop Entry group, or no Type.
    EXPECT_EQ(DesktopEntry::readEntry("[Other]\nType=Application\n", {}), std::nullopt);
    EXPECT_EQ(DesktopEntry::readEntry("[Desktop Entry]\nName=x\n", {}), std::nullopt);
    // The last of a repeated key counts; comments and blank lines anywhere.
    const auto file = DesktopEntry::parseKeyFile("# c\n[G]\n\nK=1\n  # indented comment\nK=2\n");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file->group("G")->raw("K"), "2");
}

TEST(DesktopEntryTest, LocalizedKeysFallBackInTheSpecifiedOrder)
{
    // Each name repeats the locale of its own key, and the plain one says C, so the value read
    // tells which key was chosen.
    const std::string text =
        "[Desktop Entry]\nType=Application\nName=C\nName[sr]=sr\nName[sr@latin]=sr@latin\n"
        "Name[sr_YU]=sr_YU\nName[sr_YU@latin]=sr_YU@latin\nName[de]=de\n";
    struct Row {
        const char* locale;
        const char* name;
    };
    // The encoding plays no part in the match. sr_CS@latin has no key for its country, so it takes
    // sr@latin before sr, while sr_YU@cyrillic loses only its unknown modifier and keeps the
    // country. With no key for the language, or no language at all, the plain Name remains.
    const Row rows[] = {
        {"sr_YU.UTF-8@latin", "sr_YU@latin"},
        {"sr_YU@cyrillic", "sr_YU"},
        {"sr_CS@latin", "sr@latin"},
        {"sr_CS", "sr"},
        {"de_DE.ISO-8859-1@euro", "de"},
        {"fr_FR.UTF-8", "C"},
        {"C.UTF-8", "C"},
        {"POSIX", "C"},
        {"", "C"},
    };
    for (const Row& row : rows) {
        const auto entry = DesktopEntry::readEntry(text, Locale::parse(row.locale));
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->name, row.name) << row.locale;
    }
    // Country outranks modifier: sr_YU comes before sr@latin. The unlocalized key is not among the
    // candidates.
    EXPECT_EQ(Locale::parse("sr_YU.UTF-8@latin").candidates(),
              (Argv{"sr_YU@latin", "sr_YU", "sr@latin", "sr"}));
}

TEST(DesktopEntryTest, StringAndListEscapes)
{
    EXPECT_EQ(DesktopEntry::decodeString(R"(a\sb\tc\nd\re\\f\;g\$)"), "a b\tc\nd\re\\f\\;g\\$");
    EXPECT_EQ(DesktopEntry::decodeString("trailing\\"), "trailing\\");
    // Escapes are read from the left, so in four\\;five the two backslashes make one and the
    // semicolon after them still separates. In two\;three it belongs to the item.
    EXPECT_EQ(DesktopEntry::decodeList(R"(one;two\;three;;four\\;five)"),
              (Argv{"one", "two;three", "four\\", "five"}));
    EXPECT_EQ(DesktopEntry::decodeBoolean("true"), true);
    EXPECT_EQ(DesktopEntry::decodeBoolean("false"), false);
    // Other spellings give no value rather than false, so a caller can tell a bad value from a
    // real false.
    EXPECT_EQ(DesktopEntry::decodeBoolean("1"), std::nullopt);
    EXPECT_EQ(DesktopEntry::decodeBoolean("True"), std::nullopt);
}

TEST(DesktopEntryTest, ExecLinesExpandIntoArgv)
{
    // Spaces, quotes, a dollar sign and a semicolon would each mean something to a shell or to the
    // Exec syntax. The path must still arrive as one argument, unchanged, so inserted values are
    // not split or unquoted again.
    const std::string file = "/home/ann/My Files/-rf \"quoted\" $HOME;x.txt";
    // These bytes are not valid UTF-8. A path is passed on byte for byte, without conversion.
    const std::string invalid = std::string("/tmp/caf\xE9 \xFF.txt");
    const ExecInputs one{{file}, "editor-icon", "Editor", "/usr/share/applications/editor.desktop"};
    // With no files and an empty icon, this row set shows what becomes of field codes that have
    // nothing to insert.
    const ExecInputs none{{}, "", "Editor", "/e.desktop"};
    const ExecInputs two{{file, invalid}, "", "", ""};
    struct Row {
        const char* exec;
        const ExecInputs* inputs;
        // No value means the line is refused, which differs from an argument list that merely lost
        // its empty codes.
        std::optional<Argv> argv;
    };
    // A code standing alone with nothing to insert takes its argument away, but in --file=%f the
    // rest of the word stays. %i makes two arguments, and %d, %D, %n, %N, %v and %m vanish. Inside
    // quotes a backslash escapes only a quote, backtick, dollar sign or backslash, so \n keeps
    // both characters. The list codes and %i must be whole words, no code may stand in quotes, and
    // a line whose program comes out empty is refused.
    const Row rows[] = {
        {"editor %f", &one, Argv{"editor", file}},
        {"editor %u", &one, Argv{"editor", FileUri::fromPath(file)}},
        {"editor %F", &two, Argv{"editor", file, invalid}},
        {"editor %U", &two, Argv{"editor", FileUri::fromPath(file), FileUri::fromPath(invalid)}},
        {"editor --file=%f", &one, Argv{"editor", "--file=" + file}},
        {"editor %f", &none, Argv{"editor"}},
        {"editor --file=%f", &none, Argv{"editor", "--file="}},
        {"editor %F", &none, Argv{"editor"}},
        {"editor %i %c %k", &one,
         Argv{"editor", "--icon", "editor-icon", "Editor", "/usr/share/applications/editor.desktop"}},
        {"editor %i", &none, Argv{"editor"}},
        {"editor 100%% %d %D %n %N %v %m done", &one, Argv{"editor", "100%", "done"}},
        {R"("/opt/My App/run" "a \"b\" \`c\` \$d \\e" "" x)", &one,
         Argv{"/opt/My App/run", "a \"b\" `c` $d \\e", "", "x"}},
        {R"(sh -c "echo \n")", &one, Argv{"sh", "-c", "echo \\n"}},
        {"env A=1\tB=2  /snap/bin/tool   %U", &none, Argv{"env", "A=1", "B=2", "/snap/bin/tool"}},
        {R"(tool a\ b it's)", &none, Argv{"tool", "a b", "it's"}},
        {R"(--pre"fix"post)", &none, Argv{"--prefixpost"}},
        // Malformed: nothing starts.
        {"editor \"unterminated", &one, std::nullopt},
        {"editor trailing\\", &one, std::nullopt},
        {"editor \"%f\"", &one, std::nullopt},
        {"editor \"100%\"", &one, std::nullopt},
        {"editor %x", &one, std::nullopt},
        {"editor %", &one, std::nullopt},
        {"editor --files=%F", &one, std::nullopt},
        {"editor %U%u", &one, std::nullopt},
        {"editor %ix", &one, std::nullopt},
        {"", &one, std::nullopt},
        {"   ", &one, std::nullopt},
        {"%f", &none, std::nullopt},
        {"\"\" arg", &one, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(DesktopEntry::expandExec(row.exec, *row.inputs), row.argv) << row.exec;
}

TEST(DesktopEntryTest, TheProgramOfAnExecLine)
{
    EXPECT_EQ(DesktopEntry::execProgram("/opt/tool/run --x %U"), "/opt/tool/run");
    // env is looked through: its assignments are passed over and the program is the first word
    // after them.
    EXPECT_EQ(DesktopEntry::execProgram("env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/firefox %u"),
              "/snap/bin/firefox");
    // The option -u takes the next word as its operand, so X is not mistaken for the program.
    EXPECT_EQ(DesktopEntry::execProgram("/usr/bin/env -u X A=1 tool"), "tool");
    EXPECT_EQ(DesktopEntry::execProgram("\"/home/ann/Apps/My Tool.AppImage\" %U"), "/home/ann/Apps/My Tool.AppImage");
    // Only assignments follow, so env starts nothing that could be named.
    EXPECT_EQ(DesktopEntry::execProgram("env A=1"), std::nullopt);
    EXPECT_EQ(DesktopEntry::execProgram("broken \""), std::nullopt);
}

}  // namespace
}  // namespace brackwyn::platform
