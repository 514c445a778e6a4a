#include "platform/base/commandline.h"

#include <algorithm>
#include <cstdio>

#ifndef CORV_VERSION
#error "CORV_VERSION is set by the build"
#endif

namespace corv {

namespace {

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

constexpr qsizetype kWidth = 79;
constexpr qsizetype kTextColumn = 24; // help2man takes a text on the next line from column 20 on

// `text` broken at blanks into lines of at most `width` characters; a word
// longer than that stands whole on its own line rather than being cut.
QStringList wrapped(const QString& text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// "  NAMES  text" with the text's further lines under its first; names too
// wide for the column put the text on the lines below.
QString entry(const QString& names, const QString& text)
{
    const QString indent(kTextColumn, ' ');
    QString out = "  " + names;
    const QStringList lines = wrapped(text, kWidth - kTextColumn);
    if (out.size() + 2 > kTextColumn)
        out += '\n' + indent;
    else
        out = out.leftJustified(kTextColumn);
    return out + lines.join('\n' + indent) + '\n';
}

} // namespace

QString programVersion() { return QStringLiteral(CORV_VERSION); }

CommandLine::CommandLine(QString program, QString description, QStringList synopsis, bool shortHelp)
    : program_(std::move(program)), description_(std::move(description)), synopsis_(std::move(synopsis))
{
    parser_->setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    addOption(shortHelp ? QCommandLineOption({"h", "help"}, "Show this help and exit.")
                        : QCommandLineOption("help", "Show this help and exit."));
    addOption({"version", "Show the version and exit."});
}

void CommandLine::addOption(const QCommandLineOption& option)
{
    parser_->addOption(option);
    if (option.flags() & QCommandLineOption::HiddenFromHelp)
        return;
    QStringList names;
    for (const QString& name : option.names())
        names << (name.size() == 1 ? "-" : "--") + name;
    QString shown = names.join(", ");
    if (!option.valueName().isEmpty())
        shown += ' ' + option.valueName();
    options_.push_back({shown, option.description()});
}

void CommandLine::addPositional(const QString& name, const QString& description, const QString& syntax)
{
    parser_->addPositionalArgument(name, description, syntax);
    arguments_.push_back({name, description});
}

QStringList CommandLine::arguments(int argc, char** argv)
{
    QStringList out;
    for (int i = 0; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

std::optional<int> CommandLine::parse(const QStringList& arguments)
{
    if (!parser_->parse(arguments))
        return usageError(parser_->errorText());
    if (parser_->isSet("help")) {
        print(stdout, helpText());
        return 0;
    }
    if (parser_->isSet("version")) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

int CommandLine::usageError(const QString& message) const
{
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program_, message));
    return kUsageStatus;
}

QString CommandLine::helpText() const
{
    QString out;
    for (qsizetype i = 0; i < synopsis_.size(); ++i)
        out += QStringLiteral("%1 %2 %3\n").arg(i == 0 ? "Usage:" : "   or:", program_, synopsis_[i]);
    out += '\n' + wrapped(description_, kWidth).join('\n') + "\n\nOptions:\n";
    // Long names line up with the long names beside a short one.
    const bool anyShort = std::any_of(options_.begin(), options_.end(),
                                      [](const Entry& e) { return !e.names.startsWith("--"); });
    for (const Entry& e : options_)
        out += entry((anyShort && e.names.startsWith("--") ? "    " : "") + e.names, e.text);
    if (!arguments_.empty()) {
        out += "\nArguments:\n";
        for (const Entry& e : arguments_)
            out += entry(e.names, e.text);
    }
    return out;
}

QString CommandLine::versionText() const
{
    return QStringLiteral("%1 (Corvane setup) %2\n").arg(program_, programVersion());
}

} // namespace corv
