// The control beside the program's live output: one SCHED_FIFO thread that runs a libpulse loop of
// its own and answers each of the server's requests at once with noise that is never zero, on a
// stream asking what the program's asks (the program's bench passes its target and block; a request
// a block, play again after a request's worth), so the gaps it has are the server's and the machine's alone.
//
//   bench-fifo-pulse-player --device <sink> [--seconds <s> (60)] [--latency-msec <ms> (20)]
//                           [--block <frames> (256)] [--priority <n> (20)] [--events <file>]
//
// Prints how many requests came, the longest time between two, and the underruns; --events writes
// each request and underrun with its time on the monotonic clock (ns), one a line.
#include <pulse/pulseaudio.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define RATE 48000
#define CHANNELS 2
#define FRAME_BYTES (sizeof (float) * CHANNELS)

static int block = 256, seconds = 60, priority = 20;
static double latencyMs = 20.0;
static const char* sinkName = NULL;
static FILE* events = NULL;
static uint32_t seed = 1;
static int64_t lastAskNs = 0, longestAskNs = 0;
static long asks = 0, underruns = 0;
static int failed = 0;

static int64_t nowNs (void)
{
    struct timespec t;
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void onWrite (pa_stream* stream, size_t bytes, void* unused)
{
    (void)unused;
    const int64_t now = nowNs();
    if (lastAskNs > 0 && now - lastAskNs > longestAskNs)
        longestAskNs = now - lastAskNs;
    lastAskNs = now;
    ++asks;
    if (events != NULL)
        fprintf (events, "ask %lld %zu\n", (long long)now, bytes / FRAME_BYTES);
    while (bytes > 0)
    {
        void* data = NULL;
        size_t n = bytes;
        if (pa_stream_begin_write (stream, &data, &n) < 0 || data == NULL || n == 0)
            return;
        float* samples = data;
        for (size_t i = 0; i < n / sizeof (float); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            samples[i] = 0.05f + 0.1f * (float)(seed >> 8) / 16777216.0f;
        }
        pa_stream_write (stream, data, n, NULL, 0, PA_SEEK_RELATIVE);
        bytes -= n;
    }
}

static void onUnderflow (pa_stream* stream, void* unused)
{
    (void)stream;
    (void)unused;
    ++underruns;
    if (events != NULL)
        fprintf (events, "underflow %lld 0\n", (long long)nowNs());
}

static void onStreamState (pa_stream* stream, void* loopApi)
{
    if (!PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
    {
        fprintf (stderr, "the stream failed\n");
        failed = 1;
        ((pa_mainloop_api*)loopApi)->quit ((pa_mainloop_api*)loopApi, 1);
    }
}

static void onContextState (pa_context* context, void* loopApi)
{
    const pa_context_state_t state = pa_context_get_state (context);
    if (state == PA_CONTEXT_READY)
    {
        const pa_sample_spec spec = {PA_SAMPLE_FLOAT32LE, RATE, CHANNELS};
        pa_stream* stream = pa_stream_new (context, "FIFO control", &spec, NULL);
        pa_buffer_attr attr;
        memset (&attr, 0xff, sizeof (attr));
        attr.tlength = (uint32_t)((size_t)(RATE * latencyMs / 1000.0 + 0.5) * FRAME_BYTES);
        attr.minreq = (uint32_t)((size_t)block * FRAME_BYTES);
        attr.prebuf = attr.minreq;
        pa_stream_set_state_callback (stream, onStreamState, loopApi);
        pa_stream_set_write_callback (stream, onWrite, NULL);
        pa_stream_set_underflow_callback (stream, onUnderflow, NULL);
        if (pa_stream_connect_playback (stream, sinkName, &attr, PA_STREAM_ADJUST_LATENCY, NULL, NULL) < 0)
            onStreamState (stream, loopApi);
    }
    else if (!PA_CONTEXT_IS_GOOD (state))
    {
        fprintf (stderr, "the server could not be reached\n");
        failed = 1;
        ((pa_mainloop_api*)loopApi)->quit ((pa_mainloop_api*)loopApi, 1);
    }
}

static void onSignal (pa_mainloop_api* api, pa_signal_event* event, int signal, void* unused)
{
    (void)event;
    (void)signal;
    (void)unused;
    api->quit (api, 0);
}

static void onEnd (pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* unused)
{
    (void)event;
    (void)when;
    (void)unused;
    api->quit (api, 0);
}

int main (int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (strcmp (argv[i], "--device") == 0)
            sinkName = argv[i + 1];
        else if (strcmp (argv[i], "--seconds") == 0)
            seconds = atoi (argv[i + 1]);
        else if (strcmp (argv[i], "--latency-msec") == 0)
            latencyMs = atof (argv[i + 1]);
        else if (strcmp (argv[i], "--block") == 0)
            block = atoi (argv[i + 1]);
        else if (strcmp (argv[i], "--priority") == 0)
            priority = atoi (argv[i + 1]);
        else if (strcmp (argv[i], "--events") == 0)
            events = fopen (argv[i + 1], "w");
    }
    struct sched_param param = {.sched_priority = priority};
    const int refused = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);

    pa_mainloop* loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api (loop);
    pa_context* context = pa_context_new (api, "FIFO control");
    pa_context_set_state_callback (context, onContextState, api);
    if (pa_context_connect (context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
        return 1;
    struct timeval end;
    pa_timeval_add (pa_gettimeofday (&end), (pa_usec_t)seconds * PA_USEC_PER_SEC);
    api->time_new (api, &end, onEnd, NULL);
    // Ended early (SIGTERM, SIGINT), it still prints its figures.
    if (pa_signal_init (api) == 0)
    {
        pa_signal_new (SIGTERM, onSignal, NULL);
        pa_signal_new (SIGINT, onSignal, NULL);
    }
    int result = 0;
    pa_mainloop_run (loop, &result);
    printf ("%s: %ld requests, the longest %.1f ms apart, %ld underruns\n",
            refused == 0 ? "SCHED_FIFO" : "normal priority (SCHED_FIFO refused)", asks, (double)longestAskNs / 1.0e6,
            underruns);
    if (events != NULL)
        fclose (events);
    pa_signal_done();
    pa_context_disconnect (context);
    pa_context_unref (context);
    pa_mainloop_free (loop);
    return failed;
}
