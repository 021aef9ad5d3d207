// The registry file's parser and writer: whatever text parses, writing the
// tree and parsing that gives the same tree, and writing is stable.

#include "fuzz/fuzz_support.h"
#include "platform/registry/tree.h"

using quillet::registry::RegistryError;
using quillet::registry::Tree;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Tree tree;
    try {
        tree = Tree::fromRegText(text, QStringLiteral("fuzz.reg"));
    } catch (const RegistryError&) {
        return 0; // refused, with the line at fault: what a malformed file gets
    }
    const QByteArray written = tree.toRegText();
    Tree again;
    try {
        again = Tree::fromRegText(written, QStringLiteral("written.reg"));
    } catch (const RegistryError& error) {
        std::fprintf(stderr, "the written text does not parse: %s\n", error.what());
        std::abort();
    }
    if (!(again == tree) || again.toRegText() != written) {
        std::fprintf(stderr, "written:\n%s\nwritten again:\n%s\n", written.constData(),
                     again.toRegText().constData());
        QUILLET_FUZZ_CHECK(again == tree);
        QUILLET_FUZZ_CHECK(again.toRegText() == written);
    }
    return 0;
}
