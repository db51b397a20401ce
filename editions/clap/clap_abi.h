// SPDX-License-Identifier: MIT
// The binary interface between a CLAP host and a plug-in on Linux x86_64, as
// far as an audio effect with an embedded X11 editor and built-in presets needs
// it. Written from the published facts of the ABI; every record's layout is
// pinned with static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint32_t clap_id;
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
typedef uint64_t clap_timestamp;
typedef int32_t clap_process_status;

constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;
constexpr uint32_t CLAP_NAME_SIZE = 256;
constexpr uint32_t CLAP_PATH_SIZE = 1024;
constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t(1) << 31;
constexpr int64_t CLAP_SECTIME_FACTOR = int64_t(1) << 31;

struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
// The rules this plug-in implements.
constexpr clap_version CLAP_VERSION_IMPLEMENTED = {1, 2, 10};
inline bool clap_version_is_compatible(const clap_version& v) {
    return v.major >= 1;
}

struct clap_plugin_entry {
    clap_version version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
};

struct clap_plugin_descriptor {
    clap_version version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version_text; // "version" in the ABI; renamed to keep it apart from the struct
    const char* description;
    const char* const* features;
};

struct clap_host {
    clap_version version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version_text;
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    void (*request_restart)(const clap_host* host);
    void (*request_process)(const clap_host* host);
    void (*request_callback)(const clap_host* host);
};

struct clap_process;

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);
    void (*destroy)(const clap_plugin* plugin);
    bool (*activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin* plugin);
    bool (*start_processing)(const clap_plugin* plugin);
    void (*stop_processing)(const clap_plugin* plugin);
    void (*reset)(const clap_plugin* plugin);
    clap_process_status (*process)(const clap_plugin* plugin, const clap_process* process);
    const void* (*get_extension)(const clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin* plugin);
};

struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const clap_plugin_factory* factory);
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           uint32_t index);
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id);
};

// ---------------------------------------------------------------- events

constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

struct clap_event_header {
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};

struct clap_event_note {
    clap_event_header header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
};

struct clap_event_note_expression {
    clap_event_header header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_event_param_mod {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};

struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

enum : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

struct clap_event_transport {
    clap_event_header header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct clap_event_midi {
    clap_event_header header;
    uint16_t port_index;
    uint8_t data[3];
};

struct clap_event_midi_sysex {
    clap_event_header header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
};

struct clap_event_midi2 {
    clap_event_header header;
    uint16_t port_index;
    uint32_t data[4];
};

struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const clap_input_events* list);
    const clap_event_header* (*get)(const clap_input_events* list, uint32_t index);
};

struct clap_output_events {
    void* ctx;
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---------------------------------------------------------------- process

enum : int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};

struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

// ---------------------------------------------------------------- extension ids

#define CLAP_PLUGIN_FACTORY_ID "clap.plugin-factory"
#define CLAP_PRESET_DISCOVERY_FACTORY_ID "clap.preset-discovery-factory/2"
#define CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT "clap.preset-discovery-factory/draft-2"
#define CLAP_EXT_AUDIO_PORTS "clap.audio-ports"
#define CLAP_EXT_NOTE_PORTS "clap.note-ports"
#define CLAP_EXT_PARAMS "clap.params"
#define CLAP_EXT_STATE "clap.state"
#define CLAP_EXT_LATENCY "clap.latency"
#define CLAP_EXT_TAIL "clap.tail"
#define CLAP_EXT_GUI "clap.gui"
#define CLAP_EXT_TIMER_SUPPORT "clap.timer-support"
#define CLAP_EXT_POSIX_FD_SUPPORT "clap.posix-fd-support"
#define CLAP_EXT_THREAD_CHECK "clap.thread-check"
#define CLAP_EXT_LOG "clap.log"
#define CLAP_EXT_PRESET_LOAD "clap.preset-load/2"
#define CLAP_EXT_PRESET_LOAD_COMPAT "clap.preset-load.draft/2"
#define CLAP_WINDOW_API_X11 "x11"
#define CLAP_PORT_STEREO "stereo"

// ---------------------------------------------------------------- audio and note ports

enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input,
                clap_audio_port_info* info);
};

struct clap_host_audio_ports {
    bool (*is_rescan_flag_supported)(const clap_host* host, uint32_t flag);
    void (*rescan)(const clap_host* host, uint32_t flags);
};

enum : uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

struct clap_note_port_info {
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
    uint32_t (*count)(const clap_plugin* plugin, bool is_input);
    bool (*get)(const clap_plugin* plugin, uint32_t index, bool is_input,
                clap_note_port_info* info);
};

struct clap_host_note_ports {
    uint32_t (*supported_dialects)(const clap_host* host);
    void (*rescan)(const clap_host* host, uint32_t flags);
};

// ---------------------------------------------------------------- parameters

enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

enum : uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

struct clap_param_info {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin* plugin);
    bool (*get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* info);
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value,
                          char* out_buffer, uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in,
                  const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, uint32_t flags);
    void (*clear)(const clap_host* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host* host);
};

// ---------------------------------------------------------------- state, latency, tail

struct clap_istream {
    void* ctx;
    int64_t (*read)(const clap_istream* stream, void* buffer, uint64_t size);
};

struct clap_ostream {
    void* ctx;
    int64_t (*write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream);
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream);
};

struct clap_host_state {
    void (*mark_dirty)(const clap_host* host);
};

struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin* plugin);
};

struct clap_host_latency {
    void (*changed)(const clap_host* host);
};

struct clap_plugin_tail {
    uint32_t (*get)(const clap_plugin* plugin);
};

struct clap_host_tail {
    void (*changed)(const clap_host* host);
};

// ---------------------------------------------------------------- GUI and its event loop

struct clap_window {
    const char* api;
    union {
        void* cocoa;
        void* uikit;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id);
};

struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id);
};

enum : uint32_t {
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, uint32_t flags);
};

struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, uint32_t flags);
    bool (*modify_fd)(const clap_host* host, int fd, uint32_t flags);
    bool (*unregister_fd)(const clap_host* host, int fd);
};

struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host* host);
    bool (*is_audio_thread)(const clap_host* host);
};

struct clap_host_log {
    void (*log)(const clap_host* host, int32_t severity, const char* msg);
};

// ---------------------------------------------------------------- presets

enum : uint32_t {
    CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
    CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};

enum : uint32_t {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1u << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1u << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1u << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1u << 3,
};

constexpr clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

struct clap_universal_plugin_id {
    const char* abi;
    const char* id;
};

struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    void (*on_error)(const clap_preset_discovery_metadata_receiver* receiver, int32_t os_error,
                     const char* error_message);
    bool (*begin_preset)(const clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    void (*add_plugin_id)(const clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id* plugin_id);
    void (*set_soundpack_id)(const clap_preset_discovery_metadata_receiver* receiver,
                             const char* soundpack_id);
    void (*set_flags)(const clap_preset_discovery_metadata_receiver* receiver, uint32_t flags);
    void (*add_creator)(const clap_preset_discovery_metadata_receiver* receiver,
                        const char* creator);
    void (*set_description)(const clap_preset_discovery_metadata_receiver* receiver,
                            const char* description);
    void (*set_timestamps)(const clap_preset_discovery_metadata_receiver* receiver,
                           clap_timestamp creation_time, clap_timestamp modification_time);
    void (*add_feature)(const clap_preset_discovery_metadata_receiver* receiver,
                        const char* feature);
    void (*add_extra_info)(const clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
};

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;
    const char* file_extension;
};

struct clap_preset_discovery_location {
    uint32_t flags;
    const char* name;
    uint32_t kind;
    const char* location;
};

struct clap_preset_discovery_soundpack {
    uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    clap_timestamp release_timestamp;
};

struct clap_preset_discovery_provider_descriptor {
    clap_version version;
    const char* id;
    const char* name;
    const char* vendor;
};

struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor* desc;
    void* provider_data;
    bool (*init)(const clap_preset_discovery_provider* provider);
    void (*destroy)(const clap_preset_discovery_provider* provider);
    bool (*get_metadata)(const clap_preset_discovery_provider* provider, uint32_t location_kind,
                         const char* location,
                         const clap_preset_discovery_metadata_receiver* metadata_receiver);
    const void* (*get_extension)(const clap_preset_discovery_provider* provider,
                                 const char* extension_id);
};

struct clap_preset_discovery_indexer {
    clap_version version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version_text;
    void* indexer_data;
    bool (*declare_filetype)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype* filetype);
    bool (*declare_location)(const clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location* location);
    bool (*declare_soundpack)(const clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack* soundpack);
    const void* (*get_extension)(const clap_preset_discovery_indexer* indexer,
                                 const char* extension_id);
};

struct clap_preset_discovery_factory {
    uint32_t (*count)(const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor* (*get_descriptor)(
        const clap_preset_discovery_factory* factory, uint32_t index);
    const clap_preset_discovery_provider* (*create)(const clap_preset_discovery_factory* factory,
                                                    const clap_preset_discovery_indexer* indexer,
                                                    const char* provider_id);
};

struct clap_plugin_preset_load {
    bool (*from_location)(const clap_plugin* plugin, uint32_t location_kind, const char* location,
                          const char* load_key);
};

struct clap_host_preset_load {
    void (*on_error)(const clap_host* host, uint32_t location_kind, const char* location,
                     const char* load_key, int32_t os_error, const char* msg);
    void (*loaded)(const clap_host* host, uint32_t location_kind, const char* location,
                   const char* load_key);
};

} // extern "C"

#define CLAP_ABI_RECORD(T, size, align)                                                            \
    static_assert(sizeof(T) == (size), #T " size");                                                \
    static_assert(alignof(T) == (align), #T " alignment")
#define CLAP_ABI_FIELD(T, field, offset)                                                           \
    static_assert(offsetof(T, field) == (offset), #T "." #field)

CLAP_ABI_RECORD(clap_version, 12, 4);
CLAP_ABI_FIELD(clap_version, minor, 4);
CLAP_ABI_FIELD(clap_version, revision, 8);

CLAP_ABI_RECORD(clap_plugin_entry, 40, 8);
CLAP_ABI_FIELD(clap_plugin_entry, init, 16);
CLAP_ABI_FIELD(clap_plugin_entry, deinit, 24);
CLAP_ABI_FIELD(clap_plugin_entry, get_factory, 32);

CLAP_ABI_RECORD(clap_plugin_factory, 24, 8);
CLAP_ABI_FIELD(clap_plugin_factory, get_plugin_descriptor, 8);
CLAP_ABI_FIELD(clap_plugin_factory, create_plugin, 16);

CLAP_ABI_RECORD(clap_plugin_descriptor, 88, 8);
CLAP_ABI_FIELD(clap_plugin_descriptor, id, 16);
CLAP_ABI_FIELD(clap_plugin_descriptor, name, 24);
CLAP_ABI_FIELD(clap_plugin_descriptor, vendor, 32);
CLAP_ABI_FIELD(clap_plugin_descriptor, url, 40);
CLAP_ABI_FIELD(clap_plugin_descriptor, manual_url, 48);
CLAP_ABI_FIELD(clap_plugin_descriptor, support_url, 56);
CLAP_ABI_FIELD(clap_plugin_descriptor, version_text, 64);
CLAP_ABI_FIELD(clap_plugin_descriptor, description, 72);
CLAP_ABI_FIELD(clap_plugin_descriptor, features, 80);

CLAP_ABI_RECORD(clap_plugin, 96, 8);
CLAP_ABI_FIELD(clap_plugin, plugin_data, 8);
CLAP_ABI_FIELD(clap_plugin, init, 16);
CLAP_ABI_FIELD(clap_plugin, destroy, 24);
CLAP_ABI_FIELD(clap_plugin, activate, 32);
CLAP_ABI_FIELD(clap_plugin, deactivate, 40);
CLAP_ABI_FIELD(clap_plugin, start_processing, 48);
CLAP_ABI_FIELD(clap_plugin, stop_processing, 56);
CLAP_ABI_FIELD(clap_plugin, reset, 64);
CLAP_ABI_FIELD(clap_plugin, process, 72);
CLAP_ABI_FIELD(clap_plugin, get_extension, 80);
CLAP_ABI_FIELD(clap_plugin, on_main_thread, 88);

CLAP_ABI_RECORD(clap_host, 88, 8);
CLAP_ABI_FIELD(clap_host, host_data, 16);
CLAP_ABI_FIELD(clap_host, name, 24);
CLAP_ABI_FIELD(clap_host, vendor, 32);
CLAP_ABI_FIELD(clap_host, url, 40);
CLAP_ABI_FIELD(clap_host, version_text, 48);
CLAP_ABI_FIELD(clap_host, get_extension, 56);
CLAP_ABI_FIELD(clap_host, request_restart, 64);
CLAP_ABI_FIELD(clap_host, request_process, 72);
CLAP_ABI_FIELD(clap_host, request_callback, 80);

CLAP_ABI_RECORD(clap_process, 64, 8);
CLAP_ABI_FIELD(clap_process, frames_count, 8);
CLAP_ABI_FIELD(clap_process, transport, 16);
CLAP_ABI_FIELD(clap_process, audio_inputs, 24);
CLAP_ABI_FIELD(clap_process, audio_outputs, 32);
CLAP_ABI_FIELD(clap_process, audio_inputs_count, 40);
CLAP_ABI_FIELD(clap_process, audio_outputs_count, 44);
CLAP_ABI_FIELD(clap_process, in_events, 48);
CLAP_ABI_FIELD(clap_process, out_events, 56);

CLAP_ABI_RECORD(clap_audio_buffer, 32, 8);
CLAP_ABI_FIELD(clap_audio_buffer, data64, 8);
CLAP_ABI_FIELD(clap_audio_buffer, channel_count, 16);
CLAP_ABI_FIELD(clap_audio_buffer, latency, 20);
CLAP_ABI_FIELD(clap_audio_buffer, constant_mask, 24);

CLAP_ABI_RECORD(clap_event_header, 16, 4);
CLAP_ABI_FIELD(clap_event_header, time, 4);
CLAP_ABI_FIELD(clap_event_header, space_id, 8);
CLAP_ABI_FIELD(clap_event_header, type, 10);
CLAP_ABI_FIELD(clap_event_header, flags, 12);

CLAP_ABI_RECORD(clap_event_note, 40, 8);
CLAP_ABI_FIELD(clap_event_note, note_id, 16);
CLAP_ABI_FIELD(clap_event_note, port_index, 20);
CLAP_ABI_FIELD(clap_event_note, channel, 22);
CLAP_ABI_FIELD(clap_event_note, key, 24);
CLAP_ABI_FIELD(clap_event_note, velocity, 32);

CLAP_ABI_RECORD(clap_event_note_expression, 40, 8);
CLAP_ABI_FIELD(clap_event_note_expression, expression_id, 16);
CLAP_ABI_FIELD(clap_event_note_expression, note_id, 20);
CLAP_ABI_FIELD(clap_event_note_expression, port_index, 24);
CLAP_ABI_FIELD(clap_event_note_expression, channel, 26);
CLAP_ABI_FIELD(clap_event_note_expression, key, 28);
CLAP_ABI_FIELD(clap_event_note_expression, value, 32);

CLAP_ABI_RECORD(clap_event_param_value, 56, 8);
CLAP_ABI_FIELD(clap_event_param_value, param_id, 16);
CLAP_ABI_FIELD(clap_event_param_value, cookie, 24);
CLAP_ABI_FIELD(clap_event_param_value, note_id, 32);
CLAP_ABI_FIELD(clap_event_param_value, port_index, 36);
CLAP_ABI_FIELD(clap_event_param_value, channel, 38);
CLAP_ABI_FIELD(clap_event_param_value, key, 40);
CLAP_ABI_FIELD(clap_event_param_value, value, 48);

CLAP_ABI_RECORD(clap_event_param_mod, 56, 8);
CLAP_ABI_FIELD(clap_event_param_mod, param_id, 16);
CLAP_ABI_FIELD(clap_event_param_mod, amount, 48);

CLAP_ABI_RECORD(clap_event_param_gesture, 20, 4);
CLAP_ABI_FIELD(clap_event_param_gesture, param_id, 16);

CLAP_ABI_RECORD(clap_event_transport, 104, 8);
CLAP_ABI_FIELD(clap_event_transport, flags, 16);
CLAP_ABI_FIELD(clap_event_transport, song_pos_beats, 24);
CLAP_ABI_FIELD(clap_event_transport, song_pos_seconds, 32);
CLAP_ABI_FIELD(clap_event_transport, tempo, 40);
CLAP_ABI_FIELD(clap_event_transport, tempo_inc, 48);
CLAP_ABI_FIELD(clap_event_transport, loop_start_beats, 56);
CLAP_ABI_FIELD(clap_event_transport, loop_end_beats, 64);
CLAP_ABI_FIELD(clap_event_transport, loop_start_seconds, 72);
CLAP_ABI_FIELD(clap_event_transport, loop_end_seconds, 80);
CLAP_ABI_FIELD(clap_event_transport, bar_start, 88);
CLAP_ABI_FIELD(clap_event_transport, bar_number, 96);
CLAP_ABI_FIELD(clap_event_transport, tsig_num, 100);
CLAP_ABI_FIELD(clap_event_transport, tsig_denom, 102);

CLAP_ABI_RECORD(clap_event_midi, 24, 4);
CLAP_ABI_FIELD(clap_event_midi, port_index, 16);
CLAP_ABI_FIELD(clap_event_midi, data, 18);

CLAP_ABI_RECORD(clap_event_midi_sysex, 40, 8);
CLAP_ABI_FIELD(clap_event_midi_sysex, port_index, 16);
CLAP_ABI_FIELD(clap_event_midi_sysex, buffer, 24);
CLAP_ABI_FIELD(clap_event_midi_sysex, size, 32);

CLAP_ABI_RECORD(clap_event_midi2, 36, 4);
CLAP_ABI_FIELD(clap_event_midi2, port_index, 16);
CLAP_ABI_FIELD(clap_event_midi2, data, 20);

CLAP_ABI_RECORD(clap_input_events, 24, 8);
CLAP_ABI_FIELD(clap_input_events, size, 8);
CLAP_ABI_FIELD(clap_input_events, get, 16);

CLAP_ABI_RECORD(clap_output_events, 16, 8);
CLAP_ABI_FIELD(clap_output_events, try_push, 8);

CLAP_ABI_RECORD(clap_audio_port_info, 288, 8);
CLAP_ABI_FIELD(clap_audio_port_info, name, 4);
CLAP_ABI_FIELD(clap_audio_port_info, flags, 260);
CLAP_ABI_FIELD(clap_audio_port_info, channel_count, 264);
CLAP_ABI_FIELD(clap_audio_port_info, port_type, 272);
CLAP_ABI_FIELD(clap_audio_port_info, in_place_pair, 280);

CLAP_ABI_RECORD(clap_plugin_audio_ports, 16, 8);
CLAP_ABI_FIELD(clap_plugin_audio_ports, get, 8);
CLAP_ABI_RECORD(clap_host_audio_ports, 16, 8);
CLAP_ABI_FIELD(clap_host_audio_ports, rescan, 8);

CLAP_ABI_RECORD(clap_note_port_info, 268, 4);
CLAP_ABI_FIELD(clap_note_port_info, supported_dialects, 4);
CLAP_ABI_FIELD(clap_note_port_info, preferred_dialect, 8);
CLAP_ABI_FIELD(clap_note_port_info, name, 12);

CLAP_ABI_RECORD(clap_plugin_note_ports, 16, 8);
CLAP_ABI_FIELD(clap_plugin_note_ports, get, 8);
CLAP_ABI_RECORD(clap_host_note_ports, 16, 8);
CLAP_ABI_FIELD(clap_host_note_ports, rescan, 8);

CLAP_ABI_RECORD(clap_param_info, 1320, 8);
CLAP_ABI_FIELD(clap_param_info, flags, 4);
CLAP_ABI_FIELD(clap_param_info, cookie, 8);
CLAP_ABI_FIELD(clap_param_info, name, 16);
CLAP_ABI_FIELD(clap_param_info, module, 272);
CLAP_ABI_FIELD(clap_param_info, min_value, 1296);
CLAP_ABI_FIELD(clap_param_info, max_value, 1304);
CLAP_ABI_FIELD(clap_param_info, default_value, 1312);

CLAP_ABI_RECORD(clap_plugin_params, 48, 8);
CLAP_ABI_FIELD(clap_plugin_params, get_info, 8);
CLAP_ABI_FIELD(clap_plugin_params, get_value, 16);
CLAP_ABI_FIELD(clap_plugin_params, value_to_text, 24);
CLAP_ABI_FIELD(clap_plugin_params, text_to_value, 32);
CLAP_ABI_FIELD(clap_plugin_params, flush, 40);

CLAP_ABI_RECORD(clap_host_params, 24, 8);
CLAP_ABI_FIELD(clap_host_params, clear, 8);
CLAP_ABI_FIELD(clap_host_params, request_flush, 16);

CLAP_ABI_RECORD(clap_istream, 16, 8);
CLAP_ABI_FIELD(clap_istream, read, 8);
CLAP_ABI_RECORD(clap_ostream, 16, 8);
CLAP_ABI_FIELD(clap_ostream, write, 8);
CLAP_ABI_RECORD(clap_plugin_state, 16, 8);
CLAP_ABI_FIELD(clap_plugin_state, load, 8);
CLAP_ABI_RECORD(clap_host_state, 8, 8);

CLAP_ABI_RECORD(clap_plugin_latency, 8, 8);
CLAP_ABI_RECORD(clap_host_latency, 8, 8);
CLAP_ABI_RECORD(clap_plugin_tail, 8, 8);
CLAP_ABI_RECORD(clap_host_tail, 8, 8);

CLAP_ABI_RECORD(clap_window, 16, 8);
CLAP_ABI_FIELD(clap_window, x11, 8);

CLAP_ABI_RECORD(clap_gui_resize_hints, 12, 4);
CLAP_ABI_FIELD(clap_gui_resize_hints, can_resize_vertically, 1);
CLAP_ABI_FIELD(clap_gui_resize_hints, preserve_aspect_ratio, 2);
CLAP_ABI_FIELD(clap_gui_resize_hints, aspect_ratio_width, 4);
CLAP_ABI_FIELD(clap_gui_resize_hints, aspect_ratio_height, 8);

CLAP_ABI_RECORD(clap_plugin_gui, 120, 8);
CLAP_ABI_FIELD(clap_plugin_gui, get_preferred_api, 8);
CLAP_ABI_FIELD(clap_plugin_gui, create, 16);
CLAP_ABI_FIELD(clap_plugin_gui, destroy, 24);
CLAP_ABI_FIELD(clap_plugin_gui, set_scale, 32);
CLAP_ABI_FIELD(clap_plugin_gui, get_size, 40);
CLAP_ABI_FIELD(clap_plugin_gui, can_resize, 48);
CLAP_ABI_FIELD(clap_plugin_gui, get_resize_hints, 56);
CLAP_ABI_FIELD(clap_plugin_gui, adjust_size, 64);
CLAP_ABI_FIELD(clap_plugin_gui, set_size, 72);
CLAP_ABI_FIELD(clap_plugin_gui, set_parent, 80);
CLAP_ABI_FIELD(clap_plugin_gui, set_transient, 88);
CLAP_ABI_FIELD(clap_plugin_gui, suggest_title, 96);
CLAP_ABI_FIELD(clap_plugin_gui, show, 104);
CLAP_ABI_FIELD(clap_plugin_gui, hide, 112);

CLAP_ABI_RECORD(clap_host_gui, 40, 8);
CLAP_ABI_FIELD(clap_host_gui, request_resize, 8);
CLAP_ABI_FIELD(clap_host_gui, request_show, 16);
CLAP_ABI_FIELD(clap_host_gui, request_hide, 24);
CLAP_ABI_FIELD(clap_host_gui, closed, 32);

CLAP_ABI_RECORD(clap_plugin_timer_support, 8, 8);
CLAP_ABI_RECORD(clap_host_timer_support, 16, 8);
CLAP_ABI_FIELD(clap_host_timer_support, unregister_timer, 8);
CLAP_ABI_RECORD(clap_plugin_posix_fd_support, 8, 8);
CLAP_ABI_RECORD(clap_host_posix_fd_support, 24, 8);
CLAP_ABI_FIELD(clap_host_posix_fd_support, modify_fd, 8);
CLAP_ABI_FIELD(clap_host_posix_fd_support, unregister_fd, 16);
CLAP_ABI_RECORD(clap_host_thread_check, 16, 8);
CLAP_ABI_FIELD(clap_host_thread_check, is_audio_thread, 8);
CLAP_ABI_RECORD(clap_host_log, 8, 8);

CLAP_ABI_RECORD(clap_universal_plugin_id, 16, 8);
CLAP_ABI_FIELD(clap_universal_plugin_id, id, 8);

CLAP_ABI_RECORD(clap_preset_discovery_metadata_receiver, 88, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, on_error, 8);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, begin_preset, 16);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, add_plugin_id, 24);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, set_soundpack_id, 32);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, set_flags, 40);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, add_creator, 48);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, set_description, 56);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, set_timestamps, 64);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, add_feature, 72);
CLAP_ABI_FIELD(clap_preset_discovery_metadata_receiver, add_extra_info, 80);

CLAP_ABI_RECORD(clap_preset_discovery_filetype, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_filetype, description, 8);
CLAP_ABI_FIELD(clap_preset_discovery_filetype, file_extension, 16);

CLAP_ABI_RECORD(clap_preset_discovery_location, 32, 8);
CLAP_ABI_FIELD(clap_preset_discovery_location, name, 8);
CLAP_ABI_FIELD(clap_preset_discovery_location, kind, 16);
CLAP_ABI_FIELD(clap_preset_discovery_location, location, 24);

CLAP_ABI_RECORD(clap_preset_discovery_soundpack, 64, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack, id, 8);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack, image_path, 48);
CLAP_ABI_FIELD(clap_preset_discovery_soundpack, release_timestamp, 56);

CLAP_ABI_RECORD(clap_preset_discovery_provider_descriptor, 40, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor, id, 16);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor, name, 24);
CLAP_ABI_FIELD(clap_preset_discovery_provider_descriptor, vendor, 32);

CLAP_ABI_RECORD(clap_preset_discovery_provider, 48, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider, provider_data, 8);
CLAP_ABI_FIELD(clap_preset_discovery_provider, init, 16);
CLAP_ABI_FIELD(clap_preset_discovery_provider, destroy, 24);
CLAP_ABI_FIELD(clap_preset_discovery_provider, get_metadata, 32);
CLAP_ABI_FIELD(clap_preset_discovery_provider, get_extension, 40);

CLAP_ABI_RECORD(clap_preset_discovery_indexer, 88, 8);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, name, 16);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, vendor, 24);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, url, 32);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, version_text, 40);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, indexer_data, 48);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, declare_filetype, 56);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, declare_location, 64);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, declare_soundpack, 72);
CLAP_ABI_FIELD(clap_preset_discovery_indexer, get_extension, 80);

CLAP_ABI_RECORD(clap_preset_discovery_factory, 24, 8);
CLAP_ABI_FIELD(clap_preset_discovery_factory, get_descriptor, 8);
CLAP_ABI_FIELD(clap_preset_discovery_factory, create, 16);

CLAP_ABI_RECORD(clap_plugin_preset_load, 8, 8);
CLAP_ABI_RECORD(clap_host_preset_load, 16, 8);
CLAP_ABI_FIELD(clap_host_preset_load, loaded, 8);

#undef CLAP_ABI_RECORD
#undef CLAP_ABI_FIELD
