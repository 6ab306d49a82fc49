#pragma once
// The output of each hour as bars: the pieces cut in it (those out of tolerance in red on top of
// the others), and under each bar a strip as dark as the share of the hour the machine stood. A
// supervisor sees at a glance the hours that went well and those that did not.

#include "report/production_report.h"

#include <QWidget>
#include <memory>

namespace report {

class HourBars final : public QWidget {
public:
    explicit HourBars(QWidget* parent = nullptr);
    void SetData(std::shared_ptr<const ProductionData> data);
    QSize sizeHint() const override { return {600, 220}; }
    QSize minimumSizeHint() const override { return {200, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const ProductionData> data_;
};

}  // namespace report
