#include "io/ModelWriting.h"

#include "io/Sha256Digest.h"
#include "io/WriterChoice.h"
#include "io/obj/ObjOutputCheck.h"
#include "io/obj/ObjTextWriting.h"
#include "io/ply/PlyBinaryWriting.h"
#include "io/ply/PlyOutputCheck.h"
#include "io/stl/StlAsciiWriting.h"
#include "platform/FileSizeSignal.h"
#include "platform/StopSignals.h"
#include "platform/TemporaryFiles.h"

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkErrorCode.h>
#include <vtkNew.h>
#include <vtkOBJWriter.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkSTLWriter.h>
#include <vtksys/SystemTools.hxx>

#include <atomic>
#include <optional>

namespace emw
{
namespace
{

std::atomic<bool> vtkWritersOnly{false};

// By default the PLY writer drops colours unless it is told the array's name; a model read
// with per-vertex colours keeps them, and one with only per-face colours keeps those.
bool IsColourArray(vtkDataArray* array)
{
  return array != nullptr && array->GetName() != nullptr &&
         array->GetDataType() == VTK_UNSIGNED_CHAR &&
         (array->GetNumberOfComponents() == 3 || array->GetNumberOfComponents() == 4);
}

// The array the PLY writer is told to take colours from, or null.
vtkDataArray* ColoursToKeep(vtkPolyData* mesh)
{
  vtkDataArray* colours = mesh->GetPointData()->GetScalars();
  if (!IsColourArray(colours))
  {
    colours = mesh->GetCellData()->GetScalars();
  }
  return IsColourArray(colours) ? colours : nullptr;
}

void KeepColours(vtkPLYWriter* writer, vtkPolyData* mesh)
{
  if (vtkDataArray* colours = ColoursToKeep(mesh))
  {
    writer->SetArrayName(colours->GetName());
    writer->SetEnableAlpha(colours->GetNumberOfComponents() == 4);
  }
}

// Our own writers, for the meshes they write exactly as VTK's writers do.
FastWrite RunFastWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path,
                        Sha256Digest* digest = nullptr)
{
  switch (format)
  {
  case ModelFormat::Obj:
    return WriteObjText(mesh, path, digest);
  case ModelFormat::Stl:
    return WriteStlAscii(mesh, path, digest);
  case ModelFormat::Ply:
  {
    vtkDataArray* colours = ColoursToKeep(mesh);
    return WritePlyBinary(mesh, path, colours != nullptr ? colours->GetName() : nullptr,
                          colours != nullptr && colours->GetNumberOfComponents() == 4, digest);
  }
  }
  return FastWrite::NotCovered;
}

bool RunVtkWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path,
                  const WriteOptions& options)
{
  switch (format)
  {
  case ModelFormat::Obj:
  {
    // The OBJ writer does not report a short write either, so its file is counted through.
    vtkNew<vtkOBJWriter> writer;
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    const int ok = writer->Write();
    return ok == 1 && writer->GetErrorCode() == vtkErrorCode::NoError && IsCompleteObj(path, mesh);
  }
  case ModelFormat::Stl:
  {
    vtkNew<vtkSTLWriter> writer;
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    if (options.stlBinary)
    {
      writer->SetFileTypeToBinary();
    }
    const int ok = writer->Write();
    return ok == 1 && writer->GetErrorCode() == vtkErrorCode::NoError;
  }
  case ModelFormat::Ply:
  {
    // The PLY writer reports neither a failed open nor a short write, so the file it wrote
    // is checked against its own header.
    vtkNew<vtkPLYWriter> writer;
    writer->SetInputData(mesh);
    writer->SetFileName(path.c_str());
    writer->SetFileTypeToBinary();
    KeepColours(writer, mesh);
    const int ok = writer->Write();
    return ok == 1 && writer->GetErrorCode() == vtkErrorCode::NoError && IsCompleteBinaryPly(path);
  }
  }
  return false;
}

} // namespace

bool WriteModel(vtkPolyData* mesh, ModelFormat format, const std::string& path,
                const WriteOptions& options)
{
  if (mesh == nullptr || path.empty())
  {
    return false;
  }
  // Something other than a file at path (a device, a FIFO, a folder) is never replaced.
  if (IsNonRegularFile(path))
  {
    return false;
  }
  const FileSizeSignalBlock sizeLimit; // a file past the limit is a failed write
  // The PLY writer appends ".ply" to any other name, so a PLY temporary keeps the ending.
  std::optional<TemporaryFile> temporary;
  std::optional<FileInProgress> writing; // removed should the process be stopped meanwhile
  {
    // A stop at once meanwhile must find the file made, so it is known before this ends.
    const FileOpening opening;
    temporary.emplace(path, format == ModelFormat::Ply ? ".ply" : "");
    if (temporary->Created())
    {
      writing.emplace(temporary->Path());
    }
  }
  TemporaryFile& held = *temporary; // removes the file unless renamed, an exception included
  const std::string& name = held.Path();
  if (!held.Created())
  {
    // VTK's writer meets the same refusal (a missing folder, no permission, a full disk) and
    // reports it in its own words, as it always has.
    if (!name.empty() && !vtksys::SystemTools::PathExists(name) &&
        !vtksys::SystemTools::FileIsSymlink(name))
    {
      const FileOpening opening;
      RunVtkWriter(mesh, format, name, options);
      vtksys::SystemTools::RemoveFile(name); // should it have been made after all
    }
    return false;
  }
  // Binary STL is VTK's writer's alone.
  const bool ours = !vtkWritersOnly && !(format == ModelFormat::Stl && options.stlBinary);
  std::optional<Sha256Digest> digest;
  if (options.sha256 != nullptr && ours && DigestsAsWritten(format != ModelFormat::Ply))
  {
    digest.emplace(options.sharedDigest);
  }
  const FastWrite fast =
      ours ? RunFastWriter(mesh, format, name, digest ? &*digest : nullptr) : FastWrite::NotCovered;
  // A failure of ours is met again by VTK's writer, which reports it in its own words, as
  // before.
  bool written = fast == FastWrite::Written;
  if (!written)
  {
    // VTK's writers open their files themselves, at the start.
    const FileOpening opening;
    written = RunVtkWriter(mesh, format, name, options);
  }
  std::optional<std::string> sha256;
  if (written && options.sha256 != nullptr)
  {
    sha256 = fast == FastWrite::Written && digest ? digest->Hex()
                                                  : Sha256OfFile(name, options.sharedDigest);
    written = sha256.has_value();
  }
  written = written && held.RenameOverTarget();
  if (written && sha256)
  {
    *options.sha256 = *sha256;
  }
  return written;
}

FastWrite WriteWithOurWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path)
{
  return RunFastWriter(mesh, format, path);
}

bool WriteWithVtkWriter(vtkPolyData* mesh, ModelFormat format, const std::string& path)
{
  return RunVtkWriter(mesh, format, path, WriteOptions());
}

void UseVtkWritersOnly(bool only)
{
  vtkWritersOnly = only;
}

} // namespace emw
