#include "sheet/window/addins_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QObject>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "hosting/addin_manager.h"
#include "platform/text/qstring.h"

namespace quillet::sheet {

using quillet::text::toQString;

QString loadBehaviorText(std::uint32_t value) {
    switch (value) {
    case 0:
        return QObject::tr("Unloaded (0)");
    case 1:
        return QObject::tr("Loaded (1)");
    case 2:
        return QObject::tr("Unloaded (2)");
    case 3:
        return QObject::tr("Load at Startup (3)");
    case 8:
        return QObject::tr("Unloaded, load on demand (8)");
    case 9:
        return QObject::tr("Load on Demand (9)");
    case 16:
        return QObject::tr("Load First Time, then on Demand (16)");
    default:
        return QObject::tr("Unknown (%1)").arg(value);
    }
}

void showAddInsDialog(QWidget* parent, hosting::AddInManager& addIns) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("AddInsDialog"));
    dialog.setWindowTitle(QObject::tr("COM Add-Ins"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Add-ins available:"), &dialog));
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("AddInsList"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QObject::tr("Add-in"), QObject::tr("Description"),
                           QObject::tr("Load behavior"), QObject::tr("Loaded")});
    const auto rows = addIns.addIns();
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, toQString(row.friendlyName.empty() ? row.progId : row.friendlyName));
        item->setText(1, toQString(row.description));
        item->setText(2, loadBehaviorText(row.loadBehavior));
        item->setText(3, row.connected ? QObject::tr("Loaded") : QObject::tr("Not loaded"));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.connected ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(0, toQString(row.progId));
    }
    for (int c = 0; c < list->columnCount(); ++c)
        list->resizeColumnToContents(c);
    list->setMinimumWidth(560);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (int i = 0; i < int(rows.size()); ++i) {
        const bool wanted = list->topLevelItem(i)->checkState(0) == Qt::Checked;
        if (wanted && !rows[i].connected)
            addIns.connectByUser(rows[i].progId);
        else if (!wanted && rows[i].connected)
            addIns.disconnect(rows[i].progId);
    }
}

} // namespace quillet::sheet
