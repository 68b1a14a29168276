/*
 * Declares the functions that return the encryption class factories as plain BaseFace pointers, so
 * that callers need to include no implementing class.
 */
#pragma once

#include "zv/runtime/face_ptr.h"

namespace Encryption {

FacePtr<BaseFace> MakeDeriveKeyFactory();
FacePtr<BaseFace> MakeHashFactory();
FacePtr<BaseFace> MakeRandomFactory();
FacePtr<BaseFace> MakeStrongRandomFactory();
FacePtr<BaseFace> MakeBlowfishFactory();
FacePtr<BaseFace> MakeAesFactory();
FacePtr<BaseFace> MakeRsaFactory();
FacePtr<BaseFace> MakeDerivePbkdf2KeyFactory();

}  // namespace Encryption
