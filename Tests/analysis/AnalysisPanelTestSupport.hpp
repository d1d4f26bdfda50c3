#pragma once
// Shared by the tests of the inspector's statistics, plausibility and file pages: a view model
// on throw-away settings, lookups of the pages' widgets, and pictures of a page on request.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <ostream>

#include "analysis/AnalysisPanelStyle.hpp"
#include "canvas/PersonDetailPanelTestSupport.hpp"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace AnalysisPanelTests {

// Pages drop their old content with deleteLater; this runs those deletions.
inline void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class PageTest : public ::testing::Test {
protected:
    void TearDown() override { flushDeletes(); }
};

// The page's content as it is now.
inline QWidget& content(const QScrollArea& page)
{
    return *page.widget();
}

template <class Widget = QWidget>
Widget* named(const QScrollArea& page, const QString& objectName)
{
    return page.widget()->findChild<Widget*>(objectName);
}

// Every text the widget shows in labels and clamped texts, in the order they were built.
inline QStringList texts(const QWidget& root)
{
    QStringList result;
    for (const QObject* child : root.findChildren<QObject*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty())
            result << label->text();
        else if (const auto* clamped = qobject_cast<const AnalysisPanelStyle::ClampedText*>(child))
            result << clamped->text();
    }
    return result;
}

inline bool showsText(const QWidget& root, const QString& text)
{
    return texts(root).contains(text);
}

inline void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    button->click();
}

// With QUILLOMET_SCREENSHOTS set, leaves a picture of the widget in the build's test artifacts.
inline void saveScreenshot(QWidget& widget, const QString& name)
{
#ifdef QUILLOMET_TEST_ARTIFACTS
    if (!qEnvironmentVariableIsSet("QUILLOMET_SCREENSHOTS"))
        return;
    const QString folder = QStringLiteral(QUILLOMET_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    // The top of a long page is enough to look at.
    widget.grab(QRect(0, 0, widget.width(), std::min(widget.height(), 1500)))
        .save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
#else
    (void)widget;
    (void)name;
#endif
}

}  // namespace AnalysisPanelTests
