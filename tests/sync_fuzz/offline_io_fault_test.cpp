// The offline re-send with a failing disk: the Nth write or sync during a pass fails. A note
// must never end marked as sent unless the service accepted it, and once the fault clears the
// next pass leaves it sent and accepted.
#include <gtest/gtest.h>

#include <cstdio>

#include "db/offline_service_fixture.h"
#include "local_service/routes/coherent_state.h"
#include "support/fault_vfs.h"

using namespace vorlen;
using test::FaultVfs;

using OfflineIoFault = test::OfflineServiceTest;

TEST_F(OfflineIoFault, AFailedWriteBackLeavesTheNoteWaitingAndTheNextPassSettlesIt) {
    FaultVfs::install();
    services->services.closeStores();  // reopened through the faulting VFS
    int runs = 0;
    for (const auto kind : {FaultVfs::Kind::write, FaultVfs::Kind::sync}) {
        for (int n = 1; n < 50; ++n) {
            ++runs;
            const QString uid = QStringLiteral("w%1-%2").arg(int(kind)).arg(n);
            waiting(uid, 1700000000 + n);
            FaultVfs::arm(kind, n, SQLITE_FULL);
            test::runTask(db::OfflineData::uploadNewData());
            ASSERT_TRUE(test::waitUntil([] { return db::OfflineData::inFlight().isEmpty(); }));
            const bool fired = FaultVfs::fired();
            FaultVfs::disarm();
            const auto accepted = [&] {
                int count = 0;
                for (const auto& a : served().accepted) {
                    count += a.json.value("unique_id").toString() == uid ? 1 : 0;
                }
                return count;
            };
            SCOPED_TRACE(uid.toStdString());
            if (row(uid).value("isUploadSuccess").toString() == "2") {
                EXPECT_GE(accepted(), 1) << "marked sent, never accepted";
            }
            test::runTask(db::OfflineData::uploadNewData());
            ASSERT_TRUE(test::waitUntil([&] { return row(uid).value("isUploadSuccess").toString() == "2"; }));
            EXPECT_GE(accepted(), 1);
            if (!fired) {
                break;
            }
        }
    }
    std::printf("offline re-send under I/O faults: %d runs\n", runs);
}
