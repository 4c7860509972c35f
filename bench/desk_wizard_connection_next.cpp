// Next on the wizard's connection page against the test storage server on
// loopback over TLS: the connection test, the package query, the log-in and
// the share list (four requests; the certificate question each log-in asks
// of a self-signed server is answered as soon as it shows). Measured: the
// wall time from the click to sigChangeToNextPage, median and worst of 20.
// Goal: a median under 500 ms; the sheets are shown and nothing but the
// server is waited on.
// Runs from a bundle of its own, against the test storage server.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_qt.h"
#include "connection-setting-page.h"
#include "io_peers.h"
#include "str-table.h"
#include "support/StorageServer.h"
#include "vant-button.h"
#include "vant-combo-box.h"
#include "vant-message-sheet.h"
#include "wizard.h"

namespace {

constexpr int kRuns = 20;
constexpr double kGoalMs = 500;

class NoHost : public WizardHost {
public:
    void setWizardDone(bool) override {}
    bool wizardDone() const override { return false; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}
};

QLineEdit* Field(QWidget* form, int text)
{
    for (QLineEdit* edit : form->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == StrTable::LoadStr(text)) return edit;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    bench_qt::UseOffscreenScreen();
    QApplication app(argc, argv);
    StrTable::InitStrTable();
    const iotest::Certs* certs = iotest::TestCerts();
    if (certs == nullptr) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return 1;
    }
    // No relay alias: no offer to answer.
    prototest::StorageServer server(R"({"accounts": {"ann": {"password": "pw"}}, "server_info": {
        "database_serial": "db-serial", "server_id": "server-id",
        "package_version": {"major": 6, "minor": 2, "build": 4350}, "server_alias": ""}})",
                                    certs->self_cert, certs->self_key);
    if (server.port() == 0) {
        std::fprintf(stderr, "the test storage server did not start\n");
        return 1;
    }
    NoHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    wizard.setCurrentPage(1);
    wizard.show();
    auto* page = wizard.findChild<ConnectionSettingPage*>();
    ConnectionSettingWidget* form = page->form();
    QLineEdit* user = Field(form, 101);
    QLineEdit* password = Field(form, 246);
    if (user == nullptr || password == nullptr) {
        std::fprintf(stderr, "the connection form has no user or password field\n");
        return 1;
    }
    form->serverField()->setEditText(QString("127.0.0.1:%1").arg(server.port()));
    user->setText("ann");
    password->setText("pw");
    // The certificate question is answered as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (VantMessageSheet* sheet : wizard.findChildren<VantMessageSheet*>()) {
            if (sheet->isVisible() && sheet->button(QMessageBox::Discard) != nullptr) sheet->done(QMessageBox::Ok);
        }
    });
    answer.start(1);

    QElapsedTimer clock;
    double movedAtMs = -1;
    QObject::connect(page, &ConnectionSettingPage::sigChangeToNextPage,
                     [&] { movedAtMs = clock.nsecsElapsed() / 1e6; });
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        wizard.setCurrentPage(1);
        movedAtMs = -1;
        clock.start();
        page->nextButton()->click();
        if (movedAtMs < 0) {
            std::fprintf(stderr, "run %d: the page did not move on\n", i + 1);
            return 1;
        }
        times.push_back(movedAtMs);
    }
    std::sort(times.begin(), times.end());
    const double median = (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2;
    std::printf("connection page Next over TLS: %d runs  median %7.1f ms  best %7.1f ms  worst %7.1f ms  %s\n", kRuns,
                median, times.front(), times.back(), median < kGoalMs ? "(goal met)" : "(over the goal)");
    std::printf("requests the server got: %zu (TLS switches and certificate reads included)\n",
                server.Requests().size());
    return 0;
}
