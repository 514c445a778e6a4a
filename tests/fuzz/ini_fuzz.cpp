// Feeds arbitrary bytes to the INI parser and looks up the keys the setup
// program reads, a section and key taken from the input itself, and every
// key of every section listed.
#include "platform/profile/ini.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const corv::IniFile ini = corv::IniFile::parse(bytes);

    for (const char* key : {"programcapt", "defdir", "needspace", "defgroup"})
        (void)ini.value("Def", key);
    (void)ini.value("GrpFiles", "file 1");

    // A section and key named by the input: the first two lines.
    const QList<QByteArray> lines = bytes.left(256).split('\n');
    const QString section = QString::fromLatin1(lines.value(0));
    const QString key = QString::fromLatin1(lines.value(1));
    if (const auto value = ini.value(section, key); value && value->size() > bytes.size())
        __builtin_trap(); // a value is never longer than the file it came from

    // Every name listed is found again under that name.
    for (const QString& name : ini.sectionNames())
        for (const QString& listed : ini.keyNames(name))
            if (!ini.value(name, listed))
                __builtin_trap();
    return 0;
}
