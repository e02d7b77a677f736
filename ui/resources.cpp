#include "ui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void ds_init_dupsweeper_resources() { Q_INIT_RESOURCE(dupsweeper); }

namespace ds::ui {

void init_resources() {
    static const bool once = [] {
        ds_init_dupsweeper_resources();
        return true;
    }();
    (void)once;
}

QIcon app_icon() {
    init_resources();
    return QIcon(QStringLiteral(":/dupsweeper.png"));
}

}  // namespace ds::ui
