/*
 * Makes a throwaway Ed25519 key pair with libsodium as it is constructed, then hands out the
 * public key as Base64 text and signs bytes with the secret key, so a signature can be checked
 * against the key of the same object.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>
#include <sodium.h>

namespace rig
{
// A fresh Ed25519 key pair for signing test updates.
struct UpdateSigningKey
{
    UpdateSigningKey()
    {
        // sodium_init gives 1 when the library is already set up, so a second key in the same
        // process still passes; a negative value alone is a failure.
        EXPECT_GE (sodium_init(), 0);
        crypto_sign_keypair (publicKey, secretKey);
    }
    juce::String publicText() const { return juce::Base64::toBase64 (publicKey, sizeof (publicKey)); }
    juce::MemoryBlock sign (const juce::MemoryBlock& data) const
    {
        unsigned char signature[crypto_sign_BYTES];
        // The signature comes back on its own, without the data; its length is fixed, so none is
        // asked for.
        crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (data.getData()), data.getSize(),
                              secretKey);
        return {signature, sizeof (signature)};
    }
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};
} // namespace rig
