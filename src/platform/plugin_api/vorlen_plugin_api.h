/*
 * The C ABI between the program (the host) and a native plug-in library.
 *
 * The host hands the plug-in's registration export a registrar that carries the host's function
 * table, so a plug-in needs no import library. Every message delivered to a handler is answered
 * exactly once through send_reply, either inside the handler or later on the same thread; a reply
 * of zero bytes means "not implemented". The host copies every buffer it is given, and the plug-in
 * may free its buffers as soon as a call returns.
 */
#ifndef VORLEN_PLUGIN_API_H
#define VORLEN_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised only on an incompatible change; additions append members and keep the version. */
#define VORLEN_PLUGIN_API_VERSION 1u

typedef struct VorlenPluginReply VorlenPluginReply;
typedef struct VorlenPluginRegistrar VorlenPluginRegistrar;

/* One incoming message on a channel. `reply` stays valid until send_reply is called with it. */
typedef void (*VorlenMessageHandler)(const char* channel, const uint8_t* message, size_t message_size,
                                     VorlenPluginReply* reply, void* user_data);

/* Called once when the registrar goes away; no handler of that registrar is called afterwards. */
typedef void (*VorlenDestructionCallback)(void* user_data);

typedef struct VorlenPluginHostApi {
    uint32_t struct_size; /* sizeof(VorlenPluginHostApi) as the host was built */
    uint32_t version;     /* VORLEN_PLUGIN_API_VERSION of the host */
    /* Sets (or with a null handler removes) the handler of a channel; the channel name is copied. */
    void (*set_message_handler)(VorlenPluginRegistrar* registrar, const char* channel,
                                VorlenMessageHandler handler, void* user_data);
    /* Answers one message; frees `reply`. size 0 means "not implemented". */
    void (*send_reply)(VorlenPluginReply* reply, const uint8_t* bytes, size_t size);
    /* Sets the one destruction callback of the registrar (a later call replaces it). */
    void (*set_destruction_callback)(VorlenPluginRegistrar* registrar, VorlenDestructionCallback callback,
                                     void* user_data);
} VorlenPluginHostApi;

struct VorlenPluginRegistrar {
    uint32_t struct_size; /* sizeof(VorlenPluginRegistrar) as the host was built */
    uint32_t version;     /* VORLEN_PLUGIN_API_VERSION of the host */
    const VorlenPluginHostApi* api;
    void* host_data; /* the host's own; plug-ins never read it */
};

/* The type of a plug-in's registration export. */
typedef void (*VorlenPluginRegisterFunction)(VorlenPluginRegistrar* registrar);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_PLUGIN_API_H */
