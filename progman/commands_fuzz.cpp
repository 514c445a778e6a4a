// libFuzzer entry: any bytes, read as UTF-8, must parse or be refused, and a
// parsed text must hold at least one command.
#include "progman/commands.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const corv::progman::ParsedCommands parsed = corv::progman::parseCommands(text);
    if (parsed.ok() == parsed.commands.isEmpty())
        std::abort();
    return 0;
}
