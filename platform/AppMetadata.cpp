/*
 * A version is found in two steps: a file below the package's root is read with a size limit, then
 * a parser that works on text alone picks the version out of it. Failure at either step gives
 * nullopt, so a caller cannot tell a missing file from one without a version.
 */
#include "platform/AppMetadata.h"

#include "platform/SmallFile.h"

#include <QByteArray>
#include <QXmlStreamReader>

namespace brackwyn::platform::AppMetadata {

namespace {

constexpr std::size_t maximumMetadataSize = 4 * 1024 * 1024;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> metainfoVersion(std::string_view xml)
{
    // fromRawData does not copy, so the text behind `xml` must stay in place while the reader is
    // used.
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    bool inReleases = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("releases")) inReleases = false;
        if (token != QXmlStreamReader::StartElement) continue;
        if (reader.name() == QLatin1String("releases")) inReleases = true;
        else if (inReleases && reader.name() == QLatin1String("release")) {
            const QString version = reader.attributes().value(QLatin1String("version")).toString().trimmed();
            // The first release decides: if its version is missing or blank, the result is
            // nothing, not the version of an older release.
            if (version.isEmpty()) return std::nullopt;
            return version.toStdString();
        }
    }
    // Malformed XML also ends up here, because atEnd() turns true after a parse error.
    return std::nullopt;
}

std::optional<std::string> snapYamlVersion(std::string_view yaml)
{
    while (!yaml.empty()) {
        const size_t end = yaml.find('\n');
        const std::string_view line = yaml.substr(0, end);
        // The match is at the very start of the line, so an indented "version:" belonging to a
        // nested key is passed over.
        if (line.starts_with("version:")) {
            std::string_view value = trimmed(line.substr(8));
            // The comment goes before the quotes: "'1.2' # beta" becomes "'1.2'" and then "1.2". A
            // "#" without a space before it stays part of the value.
            if (const size_t comment = value.find(" #"); comment != std::string_view::npos)
                value = trimmed(value.substr(0, comment));
            // The length check keeps a lone quote character from counting as both the opening and
            // the closing one.
            if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
        if (end == std::string_view::npos) break;
        yaml.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> flatpakVersion(const std::string& root, const std::string& id)
{
    const std::string share = root + "/current/active/files/share/";
    for (const std::string& candidate :
         {share + "metainfo/" + id + ".metainfo.xml", share + "metainfo/" + id + ".appdata.xml",
          share + "appdata/" + id + ".appdata.xml", share + "appdata/" + id + ".metainfo.xml"}) {
        // The first file that can be read settles the answer, even when it declares no version;
        // later candidates are not tried.
        if (const std::optional<std::string> xml = SmallFile::read(candidate, maximumMetadataSize))
            return metainfoVersion(*xml);
    }
    return std::nullopt;
}

std::optional<std::string> snapVersion(const std::string& root)
{
    const std::optional<std::string> yaml = SmallFile::read(root + "/current/meta/snap.yaml", maximumMetadataSize);
    return yaml ? snapYamlVersion(*yaml) : std::nullopt;
}

}  // namespace brackwyn::platform::AppMetadata
