/*
 * Decides from the URL alone, with no name lookup, whether an address may be used and whether two
 * addresses share an origin.
 */
#include "transfer/transfer_address.h"

#include <QHostAddress>

namespace vorlen {

namespace {

// An https URL without a port gives 443 and so equals one that spells it out; any other scheme
// falls back to 80.
int portOf(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

}  // namespace

bool TransferAddress::isSecureOrLoopback(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

bool TransferAddress::sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

}  // namespace vorlen
