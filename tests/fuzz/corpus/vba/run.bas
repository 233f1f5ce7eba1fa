Sub Main()
    Dim i As Long, s As String, c As New Collection, a() As Long
    ReDim a(1 To 10)
    For i = 1 To 10
        a(i) = i * i
        c.Add a(i), CStr(i)
        s = s & Chr(64 + i) & Mid("abc", 2, 1)
        Cells(i, 1).Value = a(i)
    Next
    Range("B1").Formula = "=SUM(A1:A10)"
    Debug.Print s, Range("B1").Value, c.Count, UBound(a), InStr(s, "C"), Replace(s, "b", "")
    On Error Resume Next
    Err.Raise 13
    MsgBox Err.Description & Format(3.5, "0.00")
    Call Helper(s)
End Sub

Sub Helper(ByRef t As String)
    t = UCase$(t)
    Worksheets.Add.Name = "More"
End Sub
