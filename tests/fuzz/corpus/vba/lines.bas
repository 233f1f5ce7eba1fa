Sub T(): Dim x: x = &HFF + &O17 + 1.5E+3 + #1/2/2024#: While x: Wend: End Sub
Function F$(a%, b&, c!, d#, e@)
F = a _
  + b
End Function
