// A request to the model storage server (tests/peers/storage_server.py) sent
// as another client of the account sends it, plainly, as the peer's own
// client speaks: the changes a test makes on the server behind the client
// under test (model_put, model_remove, model_clock, ...).
#ifndef LOFTRA_TESTS_MODEL_SERVER_CLIENT_H
#define LOFTRA_TESTS_MODEL_SERVER_CLIENT_H

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include "test_paths.h"

namespace loftra_test {

// Empty when the server took the request; otherwise what went wrong, for the
// test's failure message.
inline QString ModelServerRequest(int port, const QJsonObject& request) {
    static const char kScript[] =
        "import json, sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import storage_server as s\n"
        "c = s._Client(int(sys.argv[2]))\n"
        "c.request(s.SCMD_REQUEST, json.loads(sys.argv[3]))\n"
        "r = c.recv()\n"
        "sys.exit('refused: ' + json.dumps(r) if 'error' in r else 0)\n";
    const QString json = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    QProcess p;
    p.start(QString::fromUtf8(Python()), {"-c", QString::fromUtf8(kScript),
                                          QString::fromStdString(std::string(SourceDir()) + "/tests/peers"),
                                          QString::number(port), json});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("model request ") + json + ": " + QString::fromUtf8(p.readAllStandardError());
    return QString();
}

}  // namespace loftra_test

#endif
