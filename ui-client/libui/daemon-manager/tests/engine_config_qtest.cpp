// The engine's configuration file as the supervisor writes it before every
// start: the bridge's port from its port file, the 13 lines in byte order,
// real paths in the file while the command line keeps the paths as built,
// and a file that cannot be written refused instead of left to an old one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Logger.h"
#include "desk_test.h"
#include "engine-config.h"

class EngineConfigTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { Logger::Destroy(); }
    void init() { desktest::FailOnAnyWarning(); }
    void bridgePort_data();
    void bridgePort();
    void fileThroughLinks();
    void unwritableFileIsAFailure();

private:
    // The log written since the last call.
    QString newLog();

    QTemporaryDir m_logs;
    qint64 m_logRead = 0;
};

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A data root with what the engine's paths name in the bundle.
void StageRoot(const QString& root)
{
    const QString resources = root + "/Loftra.app/Contents/Resources";
    QVERIFY(QDir().mkpath(resources + "/log_template"));
    QVERIFY(QDir().mkpath(resources + "/conf"));
    QVERIFY(QDir().mkpath(root + "/data/db"));
    WriteAll(resources + "/log_template/syncfolder_c.debug", "client_debug=4\n");
    WriteAll(resources + "/conf/filter", "[Version]\n");
}

}  // namespace

void EngineConfigTest::initTestCase()
{
    QVERIFY(m_logs.isValid());
    WriteAll(m_logs.filePath("levels"), "daemon_mgr_debug=7\n");
    QCOMPARE(Logger::Initialize(Logger::TYPE_FILE, ustring(m_logs.filePath("log").toUtf8().constData()),
                                ustring(m_logs.filePath("levels").toUtf8().constData()), 0),
             0);
}

QString EngineConfigTest::newLog()
{
    const QByteArray all = ReadAll(m_logs.filePath("log"));
    const QString text = QString::fromUtf8(all.mid(m_logRead));
    m_logRead = all.size();
    return text;
}

void EngineConfigTest::bridgePort_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("logged");

    QTest::newRow("port and line feed") << "file" << QByteArray("40123\n") << 40123 << QString();
    QTest::newRow("blanks around") << "file" << QByteArray(" 5000 \n") << 5000 << QString();
    QTest::newRow("missing") << "none" << QByteArray() << 0 << QString("Pontd port file not found");
    QTest::newRow("letters") << "file" << QByteArray("4x\n") << 0 << QString("Invalid port file content: '4x\n'");
    // What the engine would refuse, so that it would not start at all.
    QTest::newRow("zero") << "file" << QByteArray("0\n") << 0 << QString("Invalid port file content: '0\n'");
    QTest::newRow("above 65535") << "file" << QByteArray("70000\n") << 0
                                 << QString("Invalid port file content: '70000\n'");
    QTest::newRow("empty") << "file" << QByteArray() << 0 << QString("Invalid port file content: ''");
    QTest::newRow("a folder") << "folder" << QByteArray() << 0 << QString("Open port file failed");
    QTest::newRow("NUL ends the number") << "file" << QByteArray("8123\0junk\n", 10) << 8123 << QString();
}

void EngineConfigTest::bridgePort()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(int, port);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const QString file = dir.filePath("rovoru-rorediz.port");
    if (kind == "file") WriteAll(file, content);
    if (kind == "folder") QVERIFY(QDir().mkdir(file));
    newLog();
    QCOMPARE(ReadBridgePort(file), port);
    const QString log = newLog();
    if (logged.isEmpty()) {
        QVERIFY2(!log.contains("[ERROR]"), qPrintable(log));
    } else {
        QVERIFY2(log.contains(logged), qPrintable(log));
        QCOMPARE(log.count("[ERROR]"), 1);
    }
    // Whatever the file held, the line is a number the engine takes.
    QTemporaryDir root;
    StageRoot(root.path());
    QVERIFY(QDir().mkpath(root.filePath("data/config")));
    if (kind == "file") WriteAll(root.filePath("data/config/rovoru-rorediz.port"), content);
    if (kind == "folder") QVERIFY(QDir().mkdir(root.filePath("data/config/rovoru-rorediz.port")));
    EngineLaunch launch;
    QCOMPARE(PrepareEngineLaunch(root.path(), 1024, launch), 0);
    QVERIFY(ReadAll(launch.config_file).contains("\npontd_port=\"" + QByteArray::number(port) + "\"\n"));
}

// R reached through a link, R/log a link to a folder elsewhere: the file
// names real paths, the command line the paths as built.
void EngineConfigTest::fileThroughLinks()
{
    QTemporaryDir base;
    const QString real = QDir(base.path()).canonicalPath();
    StageRoot(real + "/R");
    QVERIFY(QDir().mkpath(real + "/elsewhere/logs"));
    QVERIFY(QFile::link(real + "/elsewhere/logs", real + "/R/log"));
    QVERIFY(QFile::link(real + "/R", real + "/link-to-R"));
    const QString root = real + "/link-to-R";

    const QStringList keys{"cert_path",     "config_path",         "db_path",          "filter_db_path",
                           "fstat_db_path", "log_file_path",       "log_level_file_path", "log_path",
                           "pid_file_path", "pontd_port",          "support_snapshot", "system_filter_path",
                           "ui_port"};
    // Twice: the first start finds no file to resolve, the second does.
    for (int start = 1; start <= 2; ++start) {
        EngineLaunch launch;
        QCOMPARE(PrepareEngineLaunch(root, 1024, launch), 0);
        QCOMPARE(launch.program, root + "/Loftra.app/Contents/MacOS/loftra-engine");
        QCOMPARE(launch.arguments, (QStringList{root + "/data/config/client.conf", "1024"}));

        const QByteArray text = ReadAll(real + "/R/data/config/client.conf");
        QVERIFY(text.endsWith('\n'));
        const QList<QByteArray> lines = text.chopped(1).split('\n');
        QCOMPARE(lines.size(), keys.size());
        QMap<QString, QString> values;
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = QString::fromUtf8(lines[i]);
            const qsizetype eq = line.indexOf('=');
            QCOMPARE(line.left(eq), keys[i]);
            QVERIFY2(line.mid(eq + 1).startsWith('"') && line.endsWith('"') && line.count('"') == 2,
                     qPrintable(line));
            values[keys[i]] = line.mid(eq + 2).chopped(1);
        }
        QProcess sort;
        sort.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LC_ALL", "C");
            return env;
        }());
        sort.start("sort", {"-c", real + "/R/data/config/client.conf"});
        QVERIFY(sort.waitForFinished(30000));
        QCOMPARE(sort.exitCode(), 0);

        QCOMPARE(values["log_path"], real + "/elsewhere/logs");
        QCOMPARE(values["db_path"], real + "/R/data/db");
        QCOMPARE(values["log_level_file_path"],
                 real + "/R/Loftra.app/Contents/Resources/log_template/syncfolder_c.debug");
        QCOMPARE(values["system_filter_path"], real + "/R/Loftra.app/Contents/Resources/conf/filter");
        // Not there yet: as built.
        QCOMPARE(values["pid_file_path"], root + "/daemon.pid");
        QCOMPARE(values["config_path"], start == 1 ? root + "/data/config/client.conf"
                                                   : real + "/R/data/config/client.conf");
        QCOMPARE(launch.config_file, values["config_path"]);
        QCOMPARE(values["ui_port"], QString("1024"));
        QCOMPARE(values["pontd_port"], QString("0"));
        QCOMPARE(values["support_snapshot"], QString("false"));
    }
    // Owner-only, like every file the desk writes for the engine.
    QCOMPARE(QFileInfo(real + "/R/data/config/client.conf").permissions() & 0x0077, QFileDevice::Permissions());
}

void EngineConfigTest::unwritableFileIsAFailure()
{
    QTemporaryDir root;
    StageRoot(root.path());
    // A file where the folder belongs: nothing can be written below it
    // (whoever runs the test, root included).
    WriteAll(root.filePath("data/config"), "not a folder\n");
    newLog();
    EngineLaunch launch;
    QCOMPARE(PrepareEngineLaunch(root.path(), 1024, launch), -1);
    const QString log = newLog();
    QVERIFY2(log.contains("Cannot write the engine's configuration '" + root.filePath("data/config/client.conf")),
             qPrintable(log));
}

QTEST_MAIN(EngineConfigTest)
#include "engine_config_qtest.moc"
