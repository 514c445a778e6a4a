// libFuzzer entry: any bytes, read as UTF-8, must parse or be refused, and a
// parsed text must hold at least one command.
#include "progman/commands.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const corv::Result<QList<corv::progman::Command>> parsed = corv::progman::parseCommands(text);
    if (parsed && parsed->isEmpty()) // a text that parses holds a command
        std::abort();
    return 0;
}
