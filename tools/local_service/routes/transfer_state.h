#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

namespace vorlen::local {

/// Object storage as the service plays it: the credentials it issues, the appendable objects,
/// the CDN that serves them, and test switches for each.
struct TransferState {
    enum class StsMode { normal, nullData, undecryptable, malformedData };
    enum class CdnFault { none, ignoreRange, wrongContentRange, lengthMismatch, noLength, dropMidBody };

    // Credentials. The client's public key (PEM) encrypts the AES key of each answer; without one
    // the answer cannot be made and the route answers 500.
    QByteArray clientPublicKeyPem;
    StsMode stsMode = StsMode::normal;
    qint64 expiresInSeconds = 3600;
    QString bucket = QStringLiteral("vorlen-local");
    QString region = QStringLiteral("oss-local");
    QString accessKey = QStringLiteral("STS.local-access-key");
    QString accessSecret = QStringLiteral("local-access-secret");
    QString stsToken = QStringLiteral("local-security-token-0001");
    QString signKey = QStringLiteral("local-cdn-sign-key");
    int stsIssued = 0;
    // Answer this many credential requests with a 302 to the same path under `stsRedirectOrigin`.
    int stsRedirects = 0;
    QString stsRedirectOrigin;

    // Storage.
    QHash<QString, QByteArray> objects;  // by object key
    bool appendForbidden = false;        // 403 for every append
    int dropAppends = 0;                 // close this many appends without an answer (nothing stored)
    int skewNextPosition = 0;            // answer a next position off by this much (once)
    int appends = 0;
    int rejectedSignatures = 0;
    // Answer this many appends with a 307 to the same path and query under `appendRedirectOrigin`
    // (this service when empty).
    int appendRedirects = 0;
    QString appendRedirectOrigin;

    // CDN.
    CdnFault cdnFault = CdnFault::none;
    int cdnStatus = 0;  // answer this status instead (403, 404) when not 0
    int cdnRejected = 0;
    int cdnChunk = 64 * 1024;  // body chunk size of CDN answers
    int cdnNotFoundTimes = 0;  // answer this many signed reads with 404, then serve again
    // Reads with "x-oss-process", in arrival order (the instruction text).
    QStringList processed;
};

}  // namespace vorlen::local
