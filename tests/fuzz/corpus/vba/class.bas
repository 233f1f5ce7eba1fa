Attribute VB_Name = "Class1"
Private items As Collection

Private Sub Class_Initialize()
    Set items = New Collection
End Sub

Public Property Get Count() As Long
    Count = items.Count
End Property

Public Property Let Name(ByVal v As String)
    items.Add v, Key:=v
End Property

Public Sub Each_(ByRef total As Variant)
    Dim v As Variant
    For Each v In items
        total = total + CLng(Val(v)) ' comment _
        continued
    Next
    ReDim Preserve arr(0 To 5)
    Call Application.Run("Other", 1, , "x")
    GoTo 10
10  Err.Raise 5, "src", "desc"
End Sub
