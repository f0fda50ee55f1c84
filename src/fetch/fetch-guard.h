#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// Holding the media fetcher to the public web. A fetch that must not reach this machine or a
// private network runs the fetcher through a checking proxy (platform::PublicWebProxy):
// its every connection goes there, each tool it starts gets the proxy too, and a way out
// that cannot be held is shut instead.
namespace fetch
{
// The selector with every format narrowed to those whose download goes over HTTP: rtmp,
// rtsp, mms, ftp and websocket downloads would connect past the proxy.
juce::String heldFormatSelector (const juce::String& selector);

// The Python interpreter that the fetcher's first line names ("#!/usr/bin/python3",
// "#!/usr/bin/env python3"); empty when the fetcher is not a Python program, which the
// guard cannot hold.
juce::String fetcherInterpreter (const juce::File& fetcher);

// The converter's protocols when it reads what a fetch brought or a file of the user's: local
// files and pipes only, so no playlist inside can make it connect anywhere.
constexpr const char* localProtocols = "file,pipe";

// The demuxers the converter may read those with: containers of sound and video that open
// nothing but the file they are given. Those that follow references to other files or addresses
// (DASH and HLS manifests, concat lists, image sequences, IMF, SDP) are not among them, so a
// manifest sent in place of a sound is refused whatever it names. (A name matches any one of a
// demuxer's names: "mov" is "mov,mp4,m4a,3gp,3g2,mj2".)
constexpr const char* plainFormats = "mov,matroska,mp3,wav,w64,flac,ogg,aac,ac3,eac3,aiff,caf,au,flv,avi,asf,"
                                     "mpegts,mpeg,amr,ape,wv,tta,dts,truehd,mlp,mpc,mpc8,dsf,voc,tak,loas,xwma,mxf,dv";

// A converter command with the local protocols and the plain demuxers named before each of its
// inputs, and each input path given as a file.
juce::StringArray withLocalInputsOnly (const juce::StringArray& converterArguments);

// What every tool run gets on top of the program's environment: the run's work folder as its
// home, so no configuration or plugin of the user's or of another program reaches it.
std::vector<std::pair<juce::String, juce::String>> toolEnvironment (const juce::File& workFolder);

// The command that runs the fetcher with its arguments inside the guard: with a proxyPort
// above 0 a socket may connect only to the proxy on 127.0.0.1 there; whatever the port, the only
// programs it may start are the converter and its probe ("ffmpeg", "ffprobe"), each held to
// inputs that are pipes or files inside workFolder, read by the plain demuxers alone.
juce::StringArray heldFetcherCommand (const juce::String& interpreter, int proxyPort, const juce::File& workFolder,
                                      const juce::File& fetcher, const juce::StringArray& fetcherArguments);

// The environment of a held fetch: every proxy variable names the proxy (with its password,
// which is why it goes here and not on the command line), and none exempts a host.
std::vector<std::pair<juce::String, juce::String>> heldFetcherEnvironment (const juce::String& proxyUrl);
} // namespace fetch
