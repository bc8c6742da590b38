/*
 * Builds the surroundings shared by the sign-in tests: a temporary home with its own storage,
 * hosts pointing at the local service, an RSA key pair and a LoginPageController wired to fakes.
 * The objects refer to each other by raw pointer, so SetUp creates them from the client upwards
 * and TearDown destroys them the other way round. Process-wide settings such as the login flag and
 * the time offset are reset on both sides.
 */
#include "sign_in_fixture.h"

#include "foundation/http/time_util.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>

namespace vorlen::test {

const ServerKeys& ServerKeys::get() {
    // A function-local static, so the slow 2048-bit key generation runs once and later callers
    // share the result.
    static const ServerKeys keys = [] {
        ServerKeys k;
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_RSA_gen(2048), EVP_PKEY_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), BIO_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PrivateKey(priv.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
        PEM_write_bio_PUBKEY(pub.get(), pkey.get());
        char* data = nullptr;
        long size = BIO_get_mem_data(priv.get(), &data);
        // BIO_get_mem_data hands out a pointer into the BIO's own buffer. QByteArray copies the
        // bytes before the BIO is freed at the end of the lambda.
        k.privatePem = QByteArray(data, static_cast<int>(size));
        size = BIO_get_mem_data(pub.get(), &data);
        k.publicPem = QByteArray(data, static_cast<int>(size));
        return k;
    }();
    return keys;
}

void SignInTest::SetUp() {
    LocalServiceTest::SetUp();
    // The temporary home must exist before the storage is opened, and the storage is closed before
    // the home is removed.
    home = std::make_unique<TempHome>();
    AppStorageUtil::init();
    Environment::instance().setHosts(AppEnvironment::test, hosts());
    Environment::instance().setCurrent(AppEnvironment::test);
    // Tests on a fake clock leave a server-time offset behind; each test starts without one.
    TimeUtil::instance().reset();
    state().privateKeyPem = ServerKeys::get().privatePem;
    state().publicKeyPem = ServerKeys::get().publicPem;
    client = std::make_unique<DioManager>(service->baseUrl() + QStringLiteral("/"));
    users = std::make_unique<UserInfoManager>();
    devices = std::make_unique<LoginDeviceManager>(users.get(), client.get());
    LoginPageDeps deps;
    deps.navigator = &navigator;
    deps.host = &host;
    deps.users = users.get();
    deps.devices = devices.get();
    deps.client = client.get();
    deps.fetchUserConfig = [this]() { ++configFetches; };
    deps.serverPublicKey = ServerKeys::get().publicPem;
    controller = std::make_unique<LoginPageController>(deps);
    SignOut::globalLoginFlag() = false;
}

void SignInTest::TearDown() {
    controller.reset();
    devices.reset();
    users.reset();
    client.reset();
    LocalServiceTest::TearDown();
    AppStorageUtil::close();
    home.reset();
    SignOut::globalLoginFlag() = false;
    TimeUtil::instance().reset();
}

bool SignInTest::toasted(const QString& text) const {
    // The text must fill a whole field between two bars, so part of a message does not match.
    return std::any_of(toasts.calls.begin(), toasts.calls.end(),
                       [&](const QString& call) { return call.contains(u'|' + text + u'|'); });
}

QString SignInTest::requestCodeFor(const QString& phone) {
    controller->setPhone(phone);
    test::runTask(controller->getVerificationCode());
    // Ends on the issued code, on a toast or after three seconds. Without a code the caller gets
    // an empty string.
    test::waitUntil([&] { return state().issuedCodes.contains(phone) || !toasts.calls.empty(); }, 3000);
    return state().issuedCodes.value(phone);
}

}  // namespace vorlen::test
