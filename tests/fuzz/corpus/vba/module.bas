Attribute VB_Name = "Module1"
Option Explicit

Private Type Point
    X As Long
    Y As Double
End Type

Dim counter As Integer

Public Function Area(ByVal w As Double, Optional h As Variant = 2) As Double
    Area = w * h
End Function

Sub Main()
    Dim i As Long, s As String, a(1 To 3) As Variant, p As Point
    For i = LBound(a) To UBound(a) Step 1
        a(i) = i ^ 2 Mod 3
    Next i
    s = "x" & Format(Now, "yyyy") & vbCrLf
    If Len(s) > 3 And Not IsEmpty(a(1)) Then
        Debug.Print s; Area(2#, 3)
    ElseIf s Like "x*" Then
        MsgBox "like"
    Else: counter = counter + 1
    End If
    Select Case i
        Case 1 To 3, Is > 10: s = "a"
        Case Else: s = "b"
    End Select
    On Error GoTo Fail
    With Worksheets("Sheet1").Range("A1:B2")
        .Value = 5
        .Cells(1, 2).Formula = "=SUM(A1:A2)"
    End With
    Do While i > 0: i = i - 1: Loop
    Exit Sub
Fail:
    Resume Next
End Sub
