// A module for the engine's tests: its entry point shows its arguments in a label, joined by "|",
// and hands the label to the engine as the root widget.
#include "orv/engine/module_entry.h"
#include "orv/engine/root_widget.h"

#include <QLabel>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) int orv_app_main(int argc,
                                                                   const char* const* argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    auto* root = new QLabel(QStringLiteral("%1:%2").arg(argc).arg(arguments.join(u'|')));
    root->setObjectName(QStringLiteral("testRoot"));
    orv::RunRootWidget(root);
    return 0;
}
