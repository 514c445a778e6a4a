#pragma once
// The command line that every program of the project shares: --help and -h,
// --version, an option's value as "--opt value" or "--opt=value", and a
// usage error that names the option, points to --help and gives status 2.
//
// Parsing needs no application object, so --help and --version answer before
// any window system starts (the man pages are made from them at build time).

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace corv {

// The version of the programs ("1.0.0").
QString programVersion();

// Exit status of a wrong command line.
inline constexpr int kUsageStatus = 2;

class CommandLine {
public:
    // `synopsis`: the usage lines after the program's name, one per form
    // ("[options] DISKDIR...").
    // `shortHelp`: -h as well as --help (corv_ins, whose command line is a
    // path, takes --help alone).
    CommandLine(QString program, QString description, QStringList synopsis, bool shortHelp = true);

    QCommandLineParser& parser() { return *parser_; }
    void addOption(const QCommandLineOption& option);
    void addPositional(const QString& name, const QString& description, const QString& syntax = {});

    // Parses the arguments (the program's name first, as argv gives it).
    // Returns a status to end with at once: 0 after --help or --version
    // (printed on standard output), 2 after a usage error (named on standard
    // error); nothing when the program goes on.
    std::optional<int> parse(const QStringList& arguments);
    static QStringList arguments(int argc, char** argv);

    bool isSet(const QString& name) const { return parser_->isSet(name); }
    QString value(const QString& name) const { return parser_->value(name); }
    QStringList positional() const { return parser_->positionalArguments(); }

    // Prints "PROGRAM: message" and the hint to --help on standard error and
    // returns the usage status.
    int usageError(const QString& message) const;
    // The usage lines, the description, then the options and arguments in
    // two columns: names, at least two blanks, the text wrapped at word
    // boundaries within 79 columns (the form help2man reads as a list).
    QString helpText() const;
    QString versionText() const;

private:
    struct Entry {
        QString names; // "-h, --help", "--prefix DIR", "DISKDIR"
        QString text;
    };
    QString program_;
    QString description_;
    QStringList synopsis_;
    std::vector<Entry> options_;
    std::vector<Entry> arguments_;
    std::unique_ptr<QCommandLineParser> parser_ = std::make_unique<QCommandLineParser>();
};

} // namespace corv
