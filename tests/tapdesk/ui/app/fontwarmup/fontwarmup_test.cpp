// The font warm-up: when it runs, that it ends with the application object,
// and that the window's thread resolves and draws the interface fonts the
// same with it as without it. The application-level cases run as child
// processes of this program, each with an application object of its own.
#include "application.h"
#include "fontwarmup.h"
#include "spawnself.h"
#include "uistrings.h"
#include "windowutils.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kChild = "VRX_FONTWARMUP_CHILD";
constexpr const char* kOut = "VRX_FONTWARMUP_OUT";

const QStringList firstFrameFamilies{FONT_BOLD_7, FONT_REGULAR_8};

// What the font resolves to on this thread, with a digest of its drawn text.
QString describe(const QFont& font)
{
    const QString sample = QStringLiteral("File Edit Help  Ver 1.00 0123456789");
    const QFontInfo info(font);
    const QFontMetricsF metrics(font);
    QImage image(240, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(QPointF(2, 15), sample);
    }
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return QStringList{font.family(), info.family(), info.styleName(), QString::number(info.pointSizeF()),
                       QString::number(info.pixelSize()), QString::number(info.weight()),
                       QString::number(metrics.ascent()), QString::number(metrics.descent()),
                       QString::number(metrics.leading()), QString::number(metrics.height()),
                       QString::number(metrics.horizontalAdvance(sample)),
                       QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex())}
        .join(QLatin1Char('|'));
}

std::string readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Runs this program as a child doing `what`; answers its exit code.
int runChild(const std::string& what, const std::string& out = {})
{
    const pid_t pid = testsupport::spawnSelf({std::string(kChild) + "=" + what, std::string(kOut) + "=" + out});
    return pid > 0 ? testsupport::waitChild(pid) : -1;
}

std::string outPath(const char* name)
{
    return "/tmp/vrx-fontwarmup-" + std::to_string(::getpid()) + "-" + name;
}

TEST(FontWarmUp, OnOneProcessorNothingStarts)
{
    CFontWarmUp warmUp;
    EXPECT_FALSE(warmUp.start(firstFrameFamilies, 1));
    EXPECT_FALSE(warmUp.started());
    EXPECT_FALSE(warmUp.running());
    warmUp.begin();
    warmUp.finish();
    EXPECT_EQ(warmUp.stepsDone(), 0);
}

TEST(FontWarmUp, DoesNothingBeforeBeginThenTheFontListAndEachFontOnce)
{
    CFontWarmUp warmUp;
    ASSERT_TRUE(warmUp.start(firstFrameFamilies, 2));
    EXPECT_TRUE(warmUp.started());
    EXPECT_TRUE(warmUp.running());
    EXPECT_FALSE(warmUp.start(firstFrameFamilies, 2)); // one thread only
    QThread::msleep(20);
    EXPECT_EQ(warmUp.stepsDone(), 0); // waits for the application
    warmUp.begin();
    warmUp.wait();
    EXPECT_FALSE(warmUp.running());
    EXPECT_EQ(warmUp.stepsDone(), 3);
    warmUp.finish(); // nothing left to join
    EXPECT_EQ(warmUp.stepsDone(), 3);
}

TEST(FontWarmUp, FinishingBeforeBeginOrWhileItRunsSkipsTheStepsLeft)
{
    {
        CFontWarmUp waiting; // the application was never made
        ASSERT_TRUE(waiting.start(firstFrameFamilies, 2));
        waiting.finish();
        EXPECT_FALSE(waiting.running());
        EXPECT_EQ(waiting.stepsDone(), 0);
    }
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many.append(QStringLiteral("Absent Family %1").arg(i));
    CFontWarmUp warmUp;
    ASSERT_TRUE(warmUp.start(many, 4));
    warmUp.begin();
    warmUp.finish();
    EXPECT_FALSE(warmUp.running());
    EXPECT_LT(warmUp.stepsDone(), 1 + many.size()); // each step resolves a family anew: it cannot be through
    for (int round = 0; round < 3; ++round) {
        CFontWarmUp going;
        ASSERT_TRUE(going.start(many, 4));
        if (round > 0)
            going.begin();
    } // each joined here, or the program would end
}

TEST(FontWarmUp, TheApplicationEndsItEvenWhenNoWindowWasShown)
{
    // The child starts it and makes the editor's application object as the
    // editor's main does, and lets the application go at once, while the
    // warm-up may still run. The thread is joined by then, and the child
    // ends cleanly (under the sanitizers a leak or a late access fails it).
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(runChild("application"), 0);
}

TEST(FontWarmUp, TheWindowThreadResolvesAndDrawsTheFontsAsWithoutIt)
{
    // Without it; after it; while it runs, as at start-up. The last is left
    // out under the thread sanitizer: both threads then set up Qt's
    // per-thread font storage, which Qt guards with a lock inside its
    // library that the sanitizer cannot see.
    std::vector<std::string> kinds{"cold", "warm"};
#if !defined(__SANITIZE_THREAD__)
    kinds.push_back("beside");
#endif
    std::vector<std::string> seen;
    for (const std::string& kind : kinds) {
        const std::string path = outPath(kind.c_str());
        EXPECT_EQ(runChild(kind, path), 0) << kind;
        seen.push_back(readFile(path));
        std::remove(path.c_str());
    }
    ASSERT_FALSE(seen[0].empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[0]) << kinds[i];
}

// ---------------------------------------------------------------- children

int childApplication(int argc, char** argv)
{
    CFontWarmUp warmUp;
    if (!warmUp.start(firstFrameFamilies, 2))
        return 2;
    {
        CApplication application(argc, argv, &warmUp);
    }
    return warmUp.running() ? 3 : 0;
}

// "cold": no warm-up; "warm": resolves once it is through; "beside":
// resolves while it runs.
int childResolve(int argc, char** argv, const QByteArray& kind)
{
    CFontWarmUp warmUp;
    QApplication application(argc, argv);
    if (kind != "cold" && !warmUp.start(firstFrameFamilies, 2))
        return 2;
    warmUp.begin();
    if (kind == "warm") {
        warmUp.wait();
        if (warmUp.stepsDone() != 3)
            return 3;
    }
    QStringList lines;
    for (const QString& family : firstFrameFamilies)
        lines.append(describe(interfaceFont(family)));
    warmUp.finish();
    QFile out(qEnvironmentVariable(kOut));
    if (!out.open(QIODevice::WriteOnly))
        return 4;
    out.write(lines.join(QLatin1Char('\n')).toUtf8());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray child = qgetenv(kChild);
    if (child == "application")
        return childApplication(argc, argv);
    if (child == "cold" || child == "warm" || child == "beside")
        return childResolve(argc, argv, child);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
