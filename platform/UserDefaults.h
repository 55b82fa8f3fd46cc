#pragma once

// The person's preferences: a typed JSON object in one file, written
// atomically on every change. Strings, numbers, booleans and lists keep their
// types. A missing file reads as empty. A file that cannot be used (not a
// regular file, a link, larger than any preferences file, not a JSON object)
// never stops the program: it is logged and set aside under a dated name
// before anything is written, so the values it held are not lost, and the
// program starts from the defaults.

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <string>

namespace brackwyn::platform {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/Brackwyn/defaults.json, made on first use.
    static UserDefaults& standard();

    QString filePath() const { return filePath_; }

    bool contains(const QString& key) const;
    std::optional<QJsonValue> value(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<QStringList> stringList(const QString& key) const;

    // The value read as text, for settings lookups: a string unchanged, a
    // number through its shortest text form, a boolean as "1" or "0";
    // any other type (list, object, null) counts as absent.
    std::optional<std::string> text(const std::string& key) const;

    // Each setter writes the file and emits changed(key) when the stored
    // value really changed. They return false when the file could not be
    // written (the value is kept in memory all the same).
    bool setValue(const QString& key, const QJsonValue& value);
    bool setString(const QString& key, const QString& v) { return setValue(key, v); }
    bool setBool(const QString& key, bool v) { return setValue(key, v); }
    bool setNumber(const QString& key, double v) { return setValue(key, v); }
    bool setStringList(const QString& key, const QStringList& v);
    bool remove(const QString& key);

    // Reads the file again (another process may have written it).
    void reload();

    // A file that could not be used the last time it was read: why, and
    // where it was set aside (nothing when it could not be moved). The
    // values in use are then the defaults.
    struct Reset {
        std::string problem;
        std::optional<std::string> setAsidePath;
        friend bool operator==(const Reset&, const Reset&) = default;
    };
    std::optional<Reset> lastReset() const;

    // The largest file read; preferences are a few kilobytes.
    static constexpr std::size_t maxFileBytes = 4 * 1024 * 1024;

signals:
    void changed(const QString& key);

private:
    bool writeLocked();

    QString filePath_;
    mutable std::mutex mutex_;
    QJsonObject values_;
    std::optional<Reset> lastReset_;
};

// The shortest text of a number as settings read it: integral values without
// a fraction ("512"), others in their shortest round-trip form ("0.5").
std::string numberText(double value);

}  // namespace brackwyn::platform
