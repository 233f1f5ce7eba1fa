Sub A()
For Each v In 140737488355328&
Next
End Sub
