#pragma once

#include <QString>
#include <QWidget>

namespace quillet::sheet {

// A chart sheet: the model keeps no series, so it shows a placeholder chart
// under the sheet's name.
class ChartView final : public QWidget {
public:
    explicit ChartView(QWidget* parent);
    void setName(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

} // namespace quillet::sheet
