// vtkOBJReader2 - reads a Wavefront OBJ text file into vtkPolyData.
//
// Vertex records ("v") become the points in file order, one point each; point ("p"), line
// ("l") and face ("f") records become vertex, line and polygon cells, faces with their
// corners in file order and never triangulated. Texture coordinates ("vt") and normals ("vn")
// are attached as point data only where the faces index them exactly like the vertices (or
// not at all, for normals) and there is one of them per point. Every problem is reported
// through VTK's error mechanism, with its line number when it lies in the file; a rejected file
// leaves the output empty.
#ifndef vtkOBJReader2_h
#define vtkOBJReader2_h

#include <vtkPolyDataAlgorithm.h>

class vtkOBJReader2 : public vtkPolyDataAlgorithm
{
public:
  static vtkOBJReader2* New();
  vtkTypeMacro(vtkOBJReader2, vtkPolyDataAlgorithm);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  vtkSetStringMacro(FileName);
  vtkGetStringMacro(FileName);

  // Whether the last read stopped for want of memory (its error names the line): the file may
  // be sound, so callers tell it apart from a malformed one.
  vtkGetMacro(OutOfMemory, bool);

protected:
  vtkOBJReader2();
  ~vtkOBJReader2() override;

  int RequestData(vtkInformation* request, vtkInformationVector** inputVector,
                  vtkInformationVector* outputVector) override;

  char* FileName;
  bool OutOfMemory;

private:
  vtkOBJReader2(const vtkOBJReader2&) = delete;
  void operator=(const vtkOBJReader2&) = delete;
};

#endif
